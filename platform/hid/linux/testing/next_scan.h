#pragma once

#include "platform/hid/linux/linux_backend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::hid::hidraw::testing {

// Follows a backend's change notifications, so that a test can wait for the next one.
class ChangeNotifications {
public:
    // Starts the backend's notifications; they may come after this object has gone.
    [[nodiscard]] Status Start(Backend& backend);

    // Waits up to `timeout` for a notification that came after the last one
    // this took, and takes it with any that came alongside. False when none came.
    [[nodiscard]] bool WaitForNext(std::chrono::milliseconds timeout);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        long notifications = 0;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    long m_taken = 0;
};

// Waits up to `timeout` for the next change notification, and returns the
// device whose product text is `name` if the scan after it finds one.
[[nodiscard]] std::optional<FoundDevice> NextScanFinds(LinuxBackend& backend,
    ChangeNotifications& notifications, const std::string& name, std::chrono::milliseconds timeout);

} // namespace platform::hid::hidraw::testing
