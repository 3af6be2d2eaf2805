#include "platform/hid/linux/testing/next_scan.h"

#include <poll.h>

namespace platform::hid::hidraw::testing {

std::optional<FoundDevice> NextScanFinds(
    LinuxBackend& backend, int notifications, const std::string& name, std::chrono::milliseconds timeout)
{
    pollfd watched { notifications, POLLIN, 0 };
    if (::poll(&watched, 1, static_cast<int>(timeout.count())) != 1)
        return std::nullopt;
    backend.ConsumeChangeNotifications();
    for (const FoundDevice& found : backend.Enumerate()) {
        auto channel = backend.Open(found, Access::None);
        if (channel && channel.Value()->ProductString() == name)
            return found;
    }
    return std::nullopt;
}

} // namespace platform::hid::hidraw::testing
