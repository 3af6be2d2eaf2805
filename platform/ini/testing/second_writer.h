#pragma once

#include <chrono>
#include <string>

namespace platform::ini::testing {

// A second writer of the same user holding the writers' lock of a settings
// file (its lock file, made when missing) from a forked process, until it is
// released or for `hold` (5 s unless told; Linux only). Only system calls run
// in the child, so a process with threads may make one.
class SecondWriter {
public:
    explicit SecondWriter(
        const std::string& lockPath, std::chrono::milliseconds hold = std::chrono::seconds(5));
    ~SecondWriter();
    SecondWriter(const SecondWriter&) = delete;
    SecondWriter& operator=(const SecondWriter&) = delete;

    // Whether it took the lock (it tells within 20 s, or counts as failed).
    [[nodiscard]] bool Holding() const { return m_holding; }
    // Lets the lock go and waits for the process's end.
    void Release();

private:
    int m_holder = -1; // the process id
    int m_release = -1;
    bool m_holding = false;
};

// Whether this process could take the lock on the lock file right now (and
// drops it again).
[[nodiscard]] bool LockIsFree(const std::string& lockPath);

} // namespace platform::ini::testing
