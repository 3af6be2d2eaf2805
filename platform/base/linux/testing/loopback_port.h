#pragma once

#include <cstdint>

namespace platform::linux_system::testing {

// A TCP port of the loopback (127.0.0.1) that nothing listened on a moment
// ago: the kernel's choice for a socket bound to port 0, which is closed
// again before the port is returned, for a server that must be told its port
// (a test's broker, the program's --listen). Another process may take it in
// between; a server that then fails to listen says so. Throws
// std::system_error naming the call when the kernel gives no port.
[[nodiscard]] std::uint16_t FreeLoopbackPort();

} // namespace platform::linux_system::testing
