#pragma once

#include "platform/loop/main_loop.h"

#include <memory>

namespace platform::loop::qt {

// The queue of the Qt event loop of the thread that makes it (the main
// thread): work is posted to it as queued calls; its wake-ups are eventfds
// that the loop watches (MakeEventFdWakeup). Needs a QCoreApplication.
[[nodiscard]] std::unique_ptr<EventQueue> MakeQtEventQueue();

} // namespace platform::loop::qt
