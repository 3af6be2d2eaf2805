#pragma once

#include "platform/base/result.h"

namespace platform::ui {

// Routes SIGTERM and SIGHUP (how a session asks a program to end at log-off
// or shut-down) into a descriptor that becomes readable when one came, and
// unblocks both signals, which the process may have inherited blocked. Until
// then a signal waits, blocked or unread, instead of ending the process.
// Returns the descriptor to watch. Installed once per process.
[[nodiscard]] platform::Result<int> RouteTerminationSignals();

// Reads away what made the descriptor readable.
void ConsumeTerminationSignals(int descriptor);

} // namespace platform::ui
