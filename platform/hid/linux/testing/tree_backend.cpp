#include "platform/hid/linux/testing/tree_backend.h"

#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::hid::hidraw::testing {

// Counts the reports a Linux channel returns; passes everything else on.
class CountingChannel final : public DeviceChannel {
public:
    CountingChannel(std::unique_ptr<DeviceChannel> channel, std::shared_ptr<TreeBackendProbe> probe)
        : m_channel(std::move(channel))
        , m_probe(std::move(probe))
    {
    }

    [[nodiscard]] Access Granted() const override { return m_channel->Granted(); }
    ReadResult ReadReport(std::span<std::uint8_t> buffer) override
    {
        const ReadResult result = m_channel->ReadReport(buffer);
        if (result.outcome == ReadOutcome::Report)
            m_probe->CountReport();
        return result;
    }
    void Wake() override { m_channel->Wake(); }
    std::optional<std::string> ProductString() override { return m_channel->ProductString(); }
    std::optional<std::string> SerialNumberString() override { return m_channel->SerialNumberString(); }
    std::optional<std::string> IndexedString(int index) override { return m_channel->IndexedString(index); }
    Status SetInputBufferCount(int count) override { return m_channel->SetInputBufferCount(count); }

private:
    std::unique_ptr<DeviceChannel> m_channel;
    std::shared_ptr<TreeBackendProbe> m_probe;
};

TreeBackendProbe::TreeBackendProbe()
    : m_notifications(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_notifications.Valid())
        throw std::runtime_error("eventfd failed");
}

void TreeBackendProbe::NotifyChange()
{
    const eventfd_t one = 1;
    if (::write(m_notifications.Get(), &one, sizeof one) != sizeof one)
        throw std::runtime_error("eventfd write failed");
}

bool TreeBackendProbe::WaitForReportsRead(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_reportsRead >= count; });
}

void TreeBackendProbe::CountReport()
{
    {
        const std::lock_guard guard(m_mutex);
        ++m_reportsRead;
    }
    m_changed.notify_all();
}

TreeBackend::TreeBackend(std::unique_ptr<LinuxBackend> linuxBackend, std::shared_ptr<TreeBackendProbe> probe)
    : m_linux(std::move(linuxBackend))
    , m_probe(std::move(probe))
{
}

Result<int> TreeBackend::StartChangeNotifications()
{
    // The Linux monitor starts as it would, though no uevent of the tree will come to it.
    if (const Result<int> monitor = m_linux->StartChangeNotifications(); !monitor)
        return monitor.Error();
    return m_probe->m_notifications.Get();
}

void TreeBackend::ConsumeChangeNotifications()
{
    eventfd_t count = 0;
    [[maybe_unused]] const ssize_t consumed = ::read(m_probe->m_notifications.Get(), &count, sizeof count);
    m_linux->ConsumeChangeNotifications();
}

Result<std::unique_ptr<DeviceChannel>> TreeBackend::Open(const FoundDevice& device, Access access)
{
    Result<std::unique_ptr<DeviceChannel>> opened = m_linux->Open(device, access);
    if (!opened)
        return opened.Error();
    return std::unique_ptr<DeviceChannel>(
        std::make_unique<CountingChannel>(std::move(opened).Value(), m_probe));
}

} // namespace platform::hid::hidraw::testing
