#pragma once

#include "platform/loop/main_loop.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform::hid::testing {

// Makes the process's QCoreApplication when there is none yet (for test
// executables that show no widgets); it lives until the process ends.
void EnsureCoreApplication();

// The queue of that application's event loop, for the main loop of a test;
// makes the application first when there is none yet.
[[nodiscard]] std::unique_ptr<platform::loop::EventQueue> MakeTestEventQueue();

// Runs the calling thread's event loop, waiting for events, until `done`
// holds. False when it still does not after `timeout`. Needs a
// QCoreApplication.
[[nodiscard]] bool RunEventsUntil(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs every event that is waiting now, without waiting for more.
void RunWaitingEvents();

} // namespace platform::hid::testing
