#include "platform/base/linux/testing/loopback_port.h"

#include "platform/base/linux/file_descriptor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace platform::linux_system::testing {

std::uint16_t FreeLoopbackPort()
{
    const FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.Valid())
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "bind to 127.0.0.1:0");
    socklen_t length = sizeof address;
    if (::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::system_error(errno, std::generic_category(), "getsockname");
    return ntohs(address.sin_port);
}

} // namespace platform::linux_system::testing
