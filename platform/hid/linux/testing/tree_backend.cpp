#include "platform/hid/linux/testing/tree_backend.h"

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
    [[nodiscard]] bool AwaitReadable() override { return m_channel->AwaitReadable(); }
    void Wake() override { m_channel->Wake(); }
    std::optional<std::string> ProductString() override { return m_channel->ProductString(); }
    std::optional<std::string> SerialNumberString() override { return m_channel->SerialNumberString(); }
    std::optional<std::string> IndexedString(int index) override { return m_channel->IndexedString(index); }
    Status SetInputBufferCount(int count) override { return m_channel->SetInputBufferCount(count); }

private:
    std::unique_ptr<DeviceChannel> m_channel;
    std::shared_ptr<TreeBackendProbe> m_probe;
};

void TreeBackendProbe::NotifyChange()
{
    // Under the lock, so that the backend cannot go during the call.
    const std::lock_guard guard(m_mutex);
    if (m_changeCallback)
        m_changeCallback();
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

TreeBackend::~TreeBackend()
{
    const std::lock_guard guard(m_probe->m_mutex);
    m_probe->m_changeCallback = nullptr;
}

Status TreeBackend::StartChangeNotifications(std::function<void()> changed)
{
    // The Linux monitor starts as it would; no uevent of the tree comes to it,
    // and what comes from the machine's own devices is not the test's.
    if (Status monitor = m_linux->StartChangeNotifications([] {}); !monitor)
        return monitor;
    const std::lock_guard guard(m_probe->m_mutex);
    m_probe->m_changeCallback = std::move(changed);
    return {};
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
