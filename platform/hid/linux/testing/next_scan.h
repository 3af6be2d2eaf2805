#pragma once

#include "platform/hid/linux/linux_backend.h"

#include <chrono>
#include <optional>
#include <string>

namespace platform::hid::hidraw::testing {

// Waits up to `timeout` for the next change notification on `notifications`
// (the backend's descriptor), consumes it, and returns the device whose
// product text is `name` if the scan after it finds one.
[[nodiscard]] std::optional<FoundDevice> NextScanFinds(
    LinuxBackend& backend, int notifications, const std::string& name, std::chrono::milliseconds timeout);

} // namespace platform::hid::hidraw::testing
