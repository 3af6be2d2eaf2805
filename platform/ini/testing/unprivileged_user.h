#pragma once

#include <functional>
#include <string>
#include <vector>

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

// Another user ("nobody") holding every lock it can take on a folder and on
// the files named in it, for as long as the object lives (Linux only; only a
// root process may make one). For each name it opens the file for reading
// and writing, or else for reading, or, when `createMissing` and the folder
// lets it, creates it with the permission bits 0640 first; then it takes
// flock and a POSIX and an open-file record lock on the folder and on each
// file it opened. Only system calls run in the holder between fork and its
// end, so a process with threads may make one.
class LockSquatter {
public:
    LockSquatter(
        const std::string& folder, const std::vector<std::string>& names, bool createMissing = false);
    ~LockSquatter();
    LockSquatter(const LockSquatter&) = delete;
    LockSquatter& operator=(const LockSquatter&) = delete;

    // What it holds, one "lock-kind name" a line; "failed: ..." when it could not start.
    [[nodiscard]] const std::string& Held() const { return m_held; }

private:
    int m_holder = -1; // the process id
    int m_release = -1; // closing it lets the holder go
    int m_answers = -1;
    std::string m_held;
};

// True when this process is root, so that RunAsUnprivilegedUser forks.
[[nodiscard]] bool RunningAsRoot();

} // namespace platform::ini::testing
