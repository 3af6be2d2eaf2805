#include "platform/process/linux/testing/wait_deadline.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::process::testing::KillOnExpiry;
using platform::process::testing::StackOf;
using platform::process::testing::WaitDeadline;
using namespace std::chrono_literals;

// A pipe whose read end blocks until something is written: a wait that only the deadline ends.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(m_ends.data(), O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Blocks until a byte comes.
    char Read() const
    {
        char byte = 0;
        while (::read(m_ends[0], &byte, 1) < 0 && errno == EINTR) { }
        return byte;
    }
    void Write(char byte) const { EXPECT_EQ(::write(m_ends[1], &byte, 1), 1); }

private:
    std::array<int, 2> m_ends { -1, -1 };
};

TEST(WaitDeadline, WaitThatEndsInTimeIsNotMarked)
{
    Pipe pipe;
    pipe.Write('x');
    const WaitDeadline deadline("a read of a byte that is there", 60s);
    EXPECT_EQ(pipe.Read(), 'x');
    EXPECT_FALSE(deadline.Expired());
}

TEST(WaitDeadline, WaitPastTheLimitIsEndedAndFailsByName)
{
    Pipe pipe;
    EXPECT_NONFATAL_FAILURE(
        {
            const WaitDeadline deadline("the read nobody answers", 50ms, [&pipe] { pipe.Write('w'); });
            EXPECT_EQ(pipe.Read(), 'w');
            EXPECT_TRUE(deadline.Expired());
        },
        "the read nobody answers did not end within 50 ms");
}

TEST(WaitDeadline, WaitThatNothingCanEndEndsTheProgramWithTheStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Pipe pipe;
            const WaitDeadline deadline("the read that is never answered", 50ms);
            (void)pipe.Read();
        },
        testing::ExitedWithCode(1), "STUCK.*the read that is never answered did not end within 50 ms");
}

TEST(WaitDeadline, ChildThatDoesNotEndIsKilled)
{
    char program[] = "sleep";
    char duration[] = "600";
    char* arguments[] = { program, duration, nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            const WaitDeadline deadline("the end of sleep 600", 50ms, KillOnExpiry(child), child);
            EXPECT_EQ(::waitpid(child, &status, 0), child);
        },
        "the end of sleep 600 did not end within 50 ms");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The stack lists the threads of the process; where eu-stack is missing it says so.
TEST(StackOf, ListsTheThreadsOfAProcess)
{
    if (::access("/usr/bin/eu-stack", X_OK) != 0)
        GTEST_SKIP() << "eu-stack (package elfutils) is not installed";
    const std::string stack = StackOf(::getpid());
    EXPECT_NE(stack.find("PID " + std::to_string(::getpid())), std::string::npos) << stack;
    EXPECT_NE(stack.find("TID "), std::string::npos) << stack;
}

} // namespace
