// The main loop on Qt's event loop: work that waits for the first pass, work
// whose lifetime has ended, and wake-ups from other threads.

#include "platform/loop/main_loop.h"
#include "platform/loop/qt/qt_event_queue.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace {

using platform::loop::Lifetime;
using platform::loop::MainLoop;
using platform::loop::Wakeup;

class MainLoopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "platform_loop_tests";
        static char* argv[] = { name, nullptr };
        static QCoreApplication application(argc, argv);
    }

    // Every event waiting now; then those that the first pass queued.
    static void RunWaitingEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    MainLoop loop { platform::loop::qt::MakeQtEventQueue() };
};

TEST_F(MainLoopTest, WorkPostedBeforeEnterWaitsForIt)
{
    const Lifetime owner;
    int runs = 0;
    platform::loop::PostToMainLoop(owner.Token(), [&runs] { ++runs; });
    // A nested loop, such as a modal box's while the window is being made, does not run it.
    RunWaitingEvents();
    EXPECT_EQ(runs, 0);
    platform::loop::EnterMainLoop();
    RunWaitingEvents();
    EXPECT_EQ(runs, 1);
    platform::loop::PostToMainLoop(owner.Token(), [&runs] { ++runs; });
    RunWaitingEvents();
    EXPECT_EQ(runs, 2);
}

struct EndedLifetimeCase {
    const char* name;
    bool postedBeforeEnter;
    bool endsBeforeEnter;

    friend void PrintTo(const EndedLifetimeCase& row, std::ostream* out)
    {
        *out << row.name << " (postedBeforeEnter " << ::testing::PrintToString(row.postedBeforeEnter)
             << ", endsBeforeEnter " << ::testing::PrintToString(row.endsBeforeEnter) << ")";
    }
};

class MainLoopEndedLifetime : public MainLoopTest, public testing::WithParamInterface<EndedLifetimeCase> { };

TEST_P(MainLoopEndedLifetime, WorkDoesNotRun)
{
    std::optional<Lifetime> owner(std::in_place);
    bool ran = false;
    if (!GetParam().postedBeforeEnter)
        loop.Enter();
    loop.Post(owner->Token(), [&ran] { ran = true; });
    if (GetParam().endsBeforeEnter)
        owner.reset();
    if (GetParam().postedBeforeEnter)
        loop.Enter();
    owner.reset();
    RunWaitingEvents();
    EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Loop, MainLoopEndedLifetime,
    testing::Values(EndedLifetimeCase { "ends_before_enter", true, true },
        EndedLifetimeCase { "ends_after_enter_before_the_pass", true, false },
        EndedLifetimeCase { "posted_after_enter_ends_before_the_pass", false, false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MainLoopTest, SignalsFromAnotherThreadComeAsOneCall)
{
    int calls = 0;
    const std::unique_ptr<Wakeup> wakeup = loop.MakeWakeup([&calls] { ++calls; });
    ASSERT_NE(wakeup, nullptr);
    std::thread signaller([&wakeup] {
        for (int signal = 0; signal < 1000; ++signal)
            wakeup->Signal();
    });
    signaller.join();
    RunWaitingEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(MainLoopTest, SignalDuringTheCallbackBringsAnotherCall)
{
    int calls = 0;
    std::unique_ptr<Wakeup> wakeup;
    wakeup = loop.MakeWakeup([&] {
        if (++calls == 1)
            wakeup->Signal();
    });
    wakeup->Signal();
    RunWaitingEvents();
    EXPECT_EQ(calls, 2);
}

TEST_F(MainLoopTest, DestroyedWakeupCallsNothing)
{
    bool called = false;
    std::unique_ptr<Wakeup> wakeup = loop.MakeWakeup([&called] { called = true; });
    wakeup->Signal();
    wakeup.reset();
    RunWaitingEvents();
    EXPECT_FALSE(called);
}

TEST(MainLoopAbsent, NoWakeupIsMade)
{
    EXPECT_EQ(platform::loop::MakeMainLoopWakeup([] {}), nullptr);
}

} // namespace
