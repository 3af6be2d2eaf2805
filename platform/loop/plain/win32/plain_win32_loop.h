#pragma once

#include "platform/loop/plain/plain_loop.h"

#include <memory>

namespace platform::loop::plain {

// The plain loop on Windows: the Win32 message loop of the thread that makes
// it (a console program's main thread), with the Win32 event queue's
// message-only window for work and wake-ups and thread timers for RunAfter.
[[nodiscard]] std::unique_ptr<PlainEventQueue> MakeWin32PlainLoop();

} // namespace platform::loop::plain
