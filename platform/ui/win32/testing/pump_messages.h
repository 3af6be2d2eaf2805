#pragma once

#include <chrono>
#include <functional>

namespace platform::ui::win32::testing {

// Generous: the machine may be busy with other builds and tests.
inline constexpr std::chrono::seconds kPumpDeadline { 30 };

// Runs the thread's messages (translated and dispatched, as the main loop
// does) until `done` gives true, and then returns true; false once `deadline`
// has passed and one last look after it still finds `done` false, so a
// condition met while the last messages ran is not taken for a timeout.
[[nodiscard]] bool PumpUntil(
    const std::function<bool()>& done, std::chrono::milliseconds deadline = kPumpDeadline);

} // namespace platform::ui::win32::testing
