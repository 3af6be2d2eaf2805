// The hand-over of reports from reader threads to the main thread, driven by
// hand: the test's thread is the main thread and calls RunWaiting itself; the
// main loop's wake-up only notes that it came.

#include "platform/hid/read_thread.h"
#include "platform/hid/tests/controller_fixture.h"

#include <array>

namespace hid_tests {
namespace {

using platform::hid::DeviceChannel;
using platform::hid::ReportHandOffs;
using platform::hid::ReportSink;
using platform::hid::TJvHidDeviceReadThread;

// A hand-off signals the wake-up; the event loop runs until its callback has
// set `woken`. False when it has not within half a minute.
bool WaitForWakeup(const bool& woken)
{
    return RunEventsUntil([&woken] { return woken; }, std::chrono::seconds(30));
}

// Reports that keep coming must not hold the main thread in one run of the
// hand-offs: the event loop gets to its other events between runs. Here a
// hand-off is always waiting when a handler returns, however the threads are
// scheduled: each handler gives the other device its next report and returns
// only once that report is handed over. A run that took hand-offs until none
// were left would never end on its own.
TEST(ReportHandOffs, EachRunTakesOnlyTheHandOffsWaitingAtItsStart)
{
    InProcessHid system;
    const std::array<std::string, 2> identities { "A", "B" };
    for (const std::string& identity : identities)
        ASSERT_TRUE(system.Plug(Device(identity)));
    const std::unique_ptr<platform::hid::Backend> backend = system.MakeBackend();
    const std::vector<platform::hid::FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 2U);
    std::array<std::unique_ptr<DeviceChannel>, 2> channels;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        auto opened = backend->Open(found[index], platform::hid::Access::ReadWrite);
        ASSERT_TRUE(opened);
        channels[index] = std::move(opened).Value();
    }
    platform::loop::MainLoop loop { platform::hid::testing::MakeTestEventQueue() };
    bool woken = false;
    const std::unique_ptr<platform::loop::Wakeup> wakeup = loop.MakeWakeup([&woken] { woken = true; });
    ReportHandOffs handOffs(*wakeup);

    // Past the limit the handlers give no further report, so that a run that
    // does not end on its own shows as a count, not as a hang.
    constexpr int kLimit = 200;
    int handled = 0;
    int handledInThisRun = 0;
    bool stopping = false;
    const auto sinkOf = [&](std::size_t self) {
        ReportSink sink;
        sink.report = [&, self](std::uint8_t, const std::uint8_t*, std::uint16_t) {
            ++handledInThisRun;
            if (stopping || ++handled >= kLimit)
                return;
            woken = false;
            system.Report(identities[1 - self], std::vector<std::uint8_t> { 1 });
            EXPECT_TRUE(WaitForWakeup(woken)) << "the other device's report was not handed over";
        };
        return sink;
    };
    std::array<std::unique_ptr<TJvHidDeviceReadThread>, 2> readers;
    for (std::size_t index = 0; index < readers.size(); ++index) {
        readers[index] = std::make_unique<TJvHidDeviceReadThread>(handOffs, *channels[index],
            found[index].inputReportLength, std::chrono::milliseconds(100), sinkOf(index));
    }

    system.Report(identities[0], std::vector<std::uint8_t> { 1 });
    ASSERT_TRUE(WaitForWakeup(woken));
    for (int run = 0; run < 20; ++run) {
        handledInThisRun = 0;
        handOffs.RunWaiting();
        ASSERT_EQ(handledInThisRun, 1) << "run " << run;
        ASSERT_TRUE(WaitForWakeup(woken)) << "run " << run;
    }
    stopping = true;
    for (auto& reader : readers)
        reader.reset();
}

} // namespace
} // namespace hid_tests
