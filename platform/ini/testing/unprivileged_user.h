#pragma once

#include <functional>
#include <string>

namespace platform::ini::testing {

// Runs `body` as a user whom permission bits bind. When the tests run as root
// (whom they do not bind), the body runs in a forked child that has dropped to
// the user and group "nobody" (65534); its answer comes back through a pipe.
// Either way the body's answer is returned, or "failed: ..." when the child
// could not run it.
[[nodiscard]] std::string RunAsUnprivilegedUser(const std::function<std::string()>& body);

// True when this process is root, so that RunAsUnprivilegedUser forks.
[[nodiscard]] bool RunningAsRoot();

} // namespace platform::ini::testing
