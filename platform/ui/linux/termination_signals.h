#pragma once

#include "platform/base/result.h"

namespace platform::ui {

// Routes SIGTERM and SIGHUP (how a session asks a program to end at log-off
// or shut-down) and SIGINT (Ctrl+C in the terminal that started it) into a
// descriptor that becomes readable when one came, and unblocks the three
// signals, which the process may have inherited blocked. From then on none of
// them ends the process by itself: each is a request to close. One that the
// process was started with ignored (nohup, a background job) stays ignored.
// Called first thing in the program, so that a request during start-up is
// kept as well; one that came while the signals were blocked (the Linux
// executable blocks them before it loads the program) is taken up here.
// Installs once per process; a later call gives the same descriptor.
[[nodiscard]] platform::Result<int> RouteTerminationSignals();

// Whether a routed signal has come since the routing was installed. Once set,
// it stays set: the process is on its way to its end.
[[nodiscard]] bool TerminationRequested();

// Reads away what made the descriptor readable.
void ConsumeTerminationSignals(int descriptor);

} // namespace platform::ui
