#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace platform::process::testing {

// The stacks of every thread of process `pid`, as eu-stack prints them, or a
// line that says why there are none. eu-stack gets `limit` to finish.
[[nodiscard]] std::string StackOf(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Bounds a wait that has no deadline of its own: a blocking read on a device,
// a thread's join, a child's end. Should the wait still be going when `limit`
// has passed, a watcher thread writes which wait it was, in which test, with
// the stack of the stuck process to the test's output, and then ends the wait:
//   - a wait of this process that nothing can end from outside ends the test
//     program with status 1 (the test fails by name, not by CTest's timeout);
//   - with `endWait`, the watcher calls it (a wake of a blocked read, a kill of a
//     child), the wait returns, and the destructor records the failure.
// Destroying the object before the limit disarms it.
class WaitDeadline {
public:
    WaitDeadline(std::string what, std::chrono::milliseconds limit);
    WaitDeadline(
        std::string what, std::chrono::milliseconds limit, std::function<void()> endWait, pid_t stuck = 0);
    ~WaitDeadline();
    WaitDeadline(const WaitDeadline&) = delete;
    WaitDeadline& operator=(const WaitDeadline&) = delete;

    // Whether the limit passed before the wait ended.
    [[nodiscard]] bool Expired() const;

private:
    void Watch(std::chrono::steady_clock::time_point deadline);

    std::string m_what;
    std::string m_test;
    std::chrono::milliseconds m_limit;
    std::function<void()> m_endWait;
    pid_t m_stuck = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_watcher;
};

// A deadline for the end of child process `child`: when it passes, the
// child's stack is shown and the child is killed with SIGKILL, so that the
// wait for it returns and the test fails by name.
[[nodiscard]] std::function<void()> KillOnExpiry(pid_t child);

} // namespace platform::process::testing
