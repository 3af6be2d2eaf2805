#include "bench/rig_backend.h"

#include "platform/base/linux/file_descriptor.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace bench {

namespace {

using platform::hid::ReadOutcome;
using platform::hid::ReadResult;

constexpr int kSliceMilliseconds = 100;

class SlicedWakeChannel final : public platform::hid::DeviceChannel {
public:
    // `texts` is the device opened without access, for its strings.
    SlicedWakeChannel(int node, std::unique_ptr<platform::hid::DeviceChannel> texts)
        : m_node(node)
        , m_texts(std::move(texts))
    {
    }

    [[nodiscard]] platform::hid::Access Granted() const override { return platform::hid::Access::ReadWrite; }

    ReadResult ReadReport(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            // One wake ends one read, as the backend's channels do.
            if (m_stopRequested.exchange(false))
                return { ReadOutcome::Woken };
            pollfd node { m_node.Get(), POLLIN, 0 };
            const int ready = poll(&node, 1, kSliceMilliseconds);
            if (ready < 0 && errno != EINTR)
                return { ReadOutcome::Failed, 0, errno };
            if (ready <= 0)
                continue;
            if ((node.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                return { ReadOutcome::Gone };
            const ssize_t size = read(m_node.Get(), buffer.data(), buffer.size());
            if (size < 0)
                return { ReadOutcome::Failed, 0, errno };
            return { ReadOutcome::Report, static_cast<std::size_t>(size) };
        }
    }

    // The stop is seen at the end of the current slice, not at once.
    void Wake() override { m_stopRequested.store(true); }

    std::optional<std::string> ProductString() override { return m_texts->ProductString(); }
    std::optional<std::string> SerialNumberString() override { return m_texts->SerialNumberString(); }
    std::optional<std::string> IndexedString(int index) override { return m_texts->IndexedString(index); }
    platform::Status SetInputBufferCount(int /*count*/) override { return {}; }

private:
    platform::linux_system::FileDescriptor m_node;
    std::unique_ptr<platform::hid::DeviceChannel> m_texts;
    std::atomic<bool> m_stopRequested = false;
};

} // namespace

void ScanTrigger::Signal()
{
    // Under the lock, so that the backend cannot go during the call.
    const std::lock_guard lock(m_mutex);
    if (m_changed)
        m_changed();
}

void ScanTrigger::Follow(std::function<void()> changed)
{
    const std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
}

RigBackend::RigBackend(std::unique_ptr<platform::hid::Backend> inner, std::shared_ptr<ScanTrigger> trigger,
    ReaderWake wake, NodeOpen open)
    : m_inner(std::move(inner))
    , m_trigger(std::move(trigger))
    , m_wake(wake)
    , m_open(std::move(open))
{
}

RigBackend::~RigBackend()
{
    m_trigger->Follow(nullptr);
}

platform::Result<std::unique_ptr<platform::hid::DeviceChannel>> RigBackend::Open(
    const platform::hid::FoundDevice& device, platform::hid::Access access)
{
    if (m_wake == ReaderWake::AtOnce || access != platform::hid::Access::ReadWrite)
        return m_inner->Open(device, access);
    auto texts = m_inner->Open(device, platform::hid::Access::None);
    if (!texts)
        return texts.Error();
    auto node = m_open(device);
    if (!node)
        return node.Error();
    return std::unique_ptr<platform::hid::DeviceChannel>(
        std::make_unique<SlicedWakeChannel>(node.Value(), std::move(texts).Value()));
}

} // namespace bench
