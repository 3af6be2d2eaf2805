#include "platform/process/linux/testing/wait_deadline.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::process::testing {

namespace {

// The test that is running, as "Suite.Name", for the line that names the stuck wait.
std::string CurrentTest()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return "(outside a test)";
    return std::string(test->test_suite_name()) + "." + test->name();
}

void WriteAll(const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

std::string StackOf(pid_t pid, std::chrono::milliseconds limit)
{
    // A process that is to be looked at by a child of its own must allow it where Yama asks.
    if (pid == ::getpid())
        (void)::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::array<int, 2> output {};
    if (::pipe2(output.data(), O_CLOEXEC) != 0)
        return "no stack: pipe failed\n";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::string pidText = std::to_string(pid);
    std::string program = "eu-stack";
    std::string option = "-p";
    std::vector<char*> argv { program.data(), option.data(), pidText.data(), nullptr };
    pid_t stack = -1;
    const int spawned = ::posix_spawnp(&stack, "eu-stack", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return "no stack: eu-stack (package elfutils) could not be started\n";
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable { output[0], POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            text += "(eu-stack ran past " + std::to_string(limit.count()) + " ms and was killed)\n";
            ::kill(stack, SIGKILL);
            break;
        }
        std::array<char, 4096> chunk {};
        const ssize_t count = ::read(output[0], chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    while (::waitpid(stack, nullptr, 0) < 0 && errno == EINTR) { }
    return text;
}

WaitDeadline::WaitDeadline(std::string what, std::chrono::milliseconds limit)
    : WaitDeadline(std::move(what), limit, nullptr, 0)
{
}

WaitDeadline::WaitDeadline(
    std::string what, std::chrono::milliseconds limit, std::function<void()> endWait, pid_t stuck)
    : m_what(std::move(what))
    , m_test(CurrentTest())
    , m_limit(limit)
    , m_endWait(std::move(endWait))
    , m_stuck(stuck != 0 ? stuck : ::getpid())
{
    m_watcher = std::thread(&WaitDeadline::Watch, this, std::chrono::steady_clock::now() + limit);
}

WaitDeadline::~WaitDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_all();
    m_watcher.join();
    if (m_expired)
        ADD_FAILURE() << m_what << " did not end within " << m_limit.count() << " ms";
}

bool WaitDeadline::Expired() const
{
    const std::lock_guard lock(m_mutex);
    return m_expired;
}

void WaitDeadline::Watch(std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_ended.wait_until(lock, deadline, [this] { return m_done; }))
            return;
        m_expired = true;
    }
    WriteAll("\n[  STUCK   ] " + m_test + ": " + m_what + " did not end within "
        + std::to_string(m_limit.count()) + " ms; the stack of process " + std::to_string(m_stuck) + ":\n"
        + StackOf(m_stuck));
    if (!m_endWait) {
        WriteAll("[  FAILED  ] " + m_test + ": " + m_what + " (the test program ends here)\n");
        std::_Exit(1);
    }
    m_endWait();
}

std::function<void()> KillOnExpiry(pid_t child)
{
    return [child] { ::kill(child, SIGKILL); };
}

} // namespace platform::process::testing
