// The main loop on the Win32 message queue: work and wake-ups are window
// messages, so they also run in a modal loop (a message box's), which drops
// thread messages; a wake-up signalled many times has one message on its way.
#include "platform/loop/main_loop.h"
#include "platform/loop/win32/win32_event_queue.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace platform::loop::win32 {

namespace {

// Runs every message waiting now, and those that running them posts.
void RunWaitingMessages()
{
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

HWND OpenBox()
{
    return FindWindowW(L"#32770", L"box");
}

TEST(Win32EventQueueTest, WorkRunsInOrderAlsoInsideAMessageBoxsLoop)
{
    MainLoop loop(MakeWin32EventQueue());
    const Lifetime lifetime;
    loop.Enter();
    std::vector<std::string> ran;
    loop.Post(lifetime.Token(), [&ran] {
        ran.emplace_back("first");
        MessageBoxW(nullptr, L"open", L"box", MB_OK);
        ran.emplace_back("box closed");
    });
    loop.Post(lifetime.Token(), [&ran] {
        const HWND box = OpenBox();
        ran.emplace_back(box != nullptr ? "second, in the box" : "second");
        EndDialog(box, IDOK);
    });
    RunWaitingMessages();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second, in the box", "box closed" }));
}

TEST(Win32EventQueueTest, WorkPostedBeforeEnterWaitsForIt)
{
    MainLoop loop(MakeWin32EventQueue());
    const Lifetime lifetime;
    bool ran = false;
    loop.Post(lifetime.Token(), [&ran] { ran = true; });
    RunWaitingMessages();
    EXPECT_FALSE(ran);
    loop.Enter();
    RunWaitingMessages();
    EXPECT_TRUE(ran);
}

TEST(Win32EventQueueTest, WorkWhoseLifetimeEndedDoesNotRun)
{
    MainLoop loop(MakeWin32EventQueue());
    loop.Enter();
    bool ran = false;
    {
        const Lifetime lifetime;
        loop.Post(lifetime.Token(), [&ran] { ran = true; });
    }
    RunWaitingMessages();
    EXPECT_FALSE(ran);
}

TEST(Win32EventQueueTest, SignalsBeforeTheWakeRunItOnceAndASignalInsideBringsTheNext)
{
    MainLoop loop(MakeWin32EventQueue());
    int wakes = 0;
    std::unique_ptr<Wakeup> wakeup;
    wakeup = loop.MakeWakeup([&wakes, &wakeup] {
        ++wakes;
        if (wakes == 1)
            wakeup->Signal();
    });
    // The main thread runs no message meanwhile: every signal but the first finds one on its way.
    std::thread signaller([&wakeup] {
        for (int signal = 0; signal < 1000; ++signal)
            wakeup->Signal();
    });
    signaller.join();
    RunWaitingMessages();
    EXPECT_EQ(wakes, 2);
}

TEST(Win32EventQueueTest, AWakeupGoneBeforeItsMessageRunsNothing)
{
    MainLoop loop(MakeWin32EventQueue());
    int wakes = 0;
    auto wakeup = loop.MakeWakeup([&wakes] { ++wakes; });
    wakeup->Signal();
    wakeup.reset();
    RunWaitingMessages();
    EXPECT_EQ(wakes, 0);
}

} // namespace

} // namespace platform::loop::win32
