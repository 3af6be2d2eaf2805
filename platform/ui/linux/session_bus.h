#pragma once

namespace platform::ui {

// Where the environment names no D-Bus session bus and the user has none at
// $XDG_RUNTIME_DIR/bus, D-Bus would start a bus of its own at the first use
// (Qt's accessibility bridge asks for it on X): dbus-launch and a dbus-daemon
// that outlive the program and write under $HOME. This names an address that
// refuses every connection instead, so the process has no session bus. A bus
// that the session has is left as it is. Must run before Qt starts, while the
// process has one thread. Returns whether it set the address.
bool PreventSessionBusAutolaunch();

} // namespace platform::ui
