#include "platform/ui/linux/session_bus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// The user's own bus, found where libdbus looks when no address is given:
// a socket at $XDG_RUNTIME_DIR/bus that belongs to the user.
bool UserBusPresent()
{
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeFolder == nullptr || *runtimeFolder == '\0')
        return false;
    const std::string socketPath = std::string(runtimeFolder) + "/bus";
    struct stat status { };
    return ::lstat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
        && status.st_uid == ::getuid();
}

} // namespace

bool PreventSessionBusAutolaunch()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((address != nullptr && *address != '\0') || UserBusPresent())
        return false;
    // NOTE: any address set stops the autolaunch; this one names a device, not
    // a socket, so a connection fails at once and nobody can ever listen there.
    // The environment has no thread-safe setter; this runs before Qt starts,
    // while the process has its one thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1) == 0;
}

} // namespace platform::ui
