#include "platform/ini/testing/unprivileged_user.h"

// The Windows tests run as a user whom permissions bind (under Wine, as an
// unprivileged Unix user: scripts/wine-run), so there is no one to drop to.
namespace platform::ini::testing {

bool RunningAsRoot()
{
    return false;
}

void GiveToUnprivilegedUser(const std::string& /*path*/) { }

std::string RunAsUnprivilegedUser(const std::function<std::string()>& body)
{
    return body();
}

} // namespace platform::ini::testing
