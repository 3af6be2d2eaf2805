#include "platform/loop/plain/linux/plain_linux_loop.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::loop::plain::LinuxPlainLoop;
using platform::loop::plain::MakeLinuxPlainLoop;
using namespace std::chrono_literals;

// Ends a loop that something failed to end, so that no test can hang.
void QuitAfterDeadline(LinuxPlainLoop& loop, const platform::loop::Lifetime& lifetime)
{
    loop.RunAfter(20s, lifetime.Token(), [&loop] {
        ADD_FAILURE() << "the loop was not ended within 20 s";
        loop.Quit(99);
    });
}

TEST(PlainLoop, RunsQueuedWorkInOrderAndWorkQueuedMeanwhileOnALaterPass)
{
    const auto loop = MakeLinuxPlainLoop();
    std::vector<std::string> ran;
    loop->Queue([&] {
        ran.push_back("first");
        loop->Queue([&] {
            ran.push_back("queued by first");
            loop->Quit(3);
        });
    });
    loop->Queue([&] { ran.push_back("second"); });
    EXPECT_EQ(loop->Run(), 3);
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "queued by first" }));
}

TEST(PlainLoop, WakeupSignalledFromAnotherThreadRunsOnTheLoopsThread)
{
    const auto loop = MakeLinuxPlainLoop();
    platform::loop::Lifetime lifetime;
    QuitAfterDeadline(*loop, lifetime);
    const std::thread::id loopThread = std::this_thread::get_id();
    std::thread::id wokenOn;
    const auto wakeup = loop->MakeWakeup([&] {
        wokenOn = std::this_thread::get_id();
        loop->Quit(0);
    });
    ASSERT_NE(wakeup, nullptr);
    std::thread signaller([&] { wakeup->Signal(); });
    EXPECT_EQ(loop->Run(), 0);
    signaller.join();
    EXPECT_EQ(wokenOn, loopThread);
}

TEST(PlainLoop, SignalsBeforeTheCallbackRunsMakeOneCall)
{
    const auto loop = MakeLinuxPlainLoop();
    platform::loop::Lifetime lifetime;
    QuitAfterDeadline(*loop, lifetime);
    int calls = 0;
    const auto wakeup = loop->MakeWakeup([&] { ++calls; });
    wakeup->Signal();
    wakeup->Signal();
    wakeup->Signal();
    // Queued after the signals: runs on the pass before the wake-up is polled, and ends the one after.
    loop->Queue([&] { loop->Queue([&] { loop->Quit(0); }); });
    EXPECT_EQ(loop->Run(), 0);
    EXPECT_EQ(calls, 1);
}

TEST(PlainLoop, TimersRunInTheirOrderAndNotAfterTheirLifetime)
{
    const auto loop = MakeLinuxPlainLoop();
    std::vector<std::string> ran;
    {
        platform::loop::Lifetime gone;
        loop->RunAfter(1ms, gone.Token(), [&] { ran.push_back("gone"); });
    }
    platform::loop::Lifetime lifetime;
    loop->RunAfter(30ms, lifetime.Token(), [&] {
        ran.push_back("later");
        loop->Quit(0);
    });
    loop->RunAfter(5ms, lifetime.Token(), [&] { ran.push_back("sooner"); });
    EXPECT_EQ(loop->Run(), 0);
    EXPECT_EQ(ran, (std::vector<std::string> { "sooner", "later" }));
}

TEST(PlainLoop, WatchedDescriptorIsCalledWhenReadableAndNotAfterTheWatchGoes)
{
    const auto loop = MakeLinuxPlainLoop();
    platform::loop::Lifetime lifetime;
    QuitAfterDeadline(*loop, lifetime);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::string received;
    std::unique_ptr<platform::loop::plain::DescriptorWatch> watch;
    watch = loop->WatchDescriptor(pipeEnds[0], [&] {
        char byte = 0;
        ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
        received.push_back(byte);
        // Ends the watch from inside its own call; the byte still in the pipe is never read.
        watch.reset();
        loop->Queue([&] { loop->Quit(0); });
    });
    ASSERT_EQ(::write(pipeEnds[1], "ab", 2), 2);
    EXPECT_EQ(loop->Run(), 0);
    EXPECT_EQ(received, "a");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
