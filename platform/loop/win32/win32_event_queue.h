#pragma once

#include "platform/loop/main_loop.h"

#include <memory>

namespace platform::loop::win32 {

// The queue of the Win32 message loop of the thread that makes it (the main
// thread). Work and wake-ups are messages posted to a message-only window of
// the application: a modal loop (a message box, a window being moved) drops
// thread messages but dispatches window messages, so they run there too.
// Posted messages come before input, painting and timers; a wake-up therefore
// has at most one message on its way, so that a busy sender cannot hold the
// window's input back.
[[nodiscard]] std::unique_ptr<EventQueue> MakeWin32EventQueue();

} // namespace platform::loop::win32
