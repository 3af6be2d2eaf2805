#include "platform/hid/linux/testing/next_scan.h"

namespace platform::hid::hidraw::testing {

Status ChangeNotifications::Start(Backend& backend)
{
    return backend.StartChangeNotifications([state = m_state] {
        {
            const std::lock_guard lock(state->mutex);
            ++state->notifications;
        }
        state->changed.notify_all();
    });
}

bool ChangeNotifications::WaitForNext(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, timeout, [this] { return m_state->notifications > m_taken; }))
        return false;
    m_taken = m_state->notifications;
    return true;
}

std::optional<FoundDevice> NextScanFinds(LinuxBackend& backend, ChangeNotifications& notifications,
    const std::string& name, std::chrono::milliseconds timeout)
{
    if (!notifications.WaitForNext(timeout))
        return std::nullopt;
    for (const FoundDevice& found : backend.Enumerate()) {
        auto channel = backend.Open(found, Access::None);
        if (channel && channel.Value()->ProductString() == name)
            return found;
    }
    return std::nullopt;
}

} // namespace platform::hid::hidraw::testing
