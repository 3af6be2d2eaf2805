#pragma once

#include "platform/loop/main_loop.h"

#include <functional>
#include <memory>

namespace platform::loop::qt {

// A wake-up through an eventfd that a QSocketNotifier of the calling (main)
// thread watches: a signalling thread only writes to the descriptor and never
// calls into Qt. The notifier drains the counter before `wake` runs, so the
// signals that came meanwhile make one call. Null when no eventfd can be had.
[[nodiscard]] std::unique_ptr<Wakeup> MakeEventFdWakeup(std::function<void()> wake);

} // namespace platform::loop::qt
