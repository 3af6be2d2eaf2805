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

// Runs the current test again in a new process of the same test executable
// as the user and group "nobody", and gives that process's exit status (-1
// when it did not exit). For tests whose process cannot fork safely, such as
// those with a Qt application. Only a root process may call it (Linux only).
[[nodiscard]] int RerunCurrentTestAsUnprivilegedUser();

// Makes RunAsUnprivilegedUser's user the owner of the file when the tests run
// as root, so that only the file's permission bits (not its owner) stand in
// the way of that user.
void GiveToUnprivilegedUser(const std::string& path);

// True when this process is root, so that RunAsUnprivilegedUser forks.
[[nodiscard]] bool RunningAsRoot();

} // namespace platform::ini::testing
