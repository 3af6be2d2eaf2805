#include "platform/hid/tests/controller_fixture.h"

#include <atomic>
#include <cerrno>
#include <thread>

namespace hid_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Counts = InProcessHid::DeviceCounts;

struct ReportCase {
    const char* name;
    bool numberedReports;
    bool padsReports;
    std::uint16_t inputReportLength;
    std::vector<Bytes> sent;
    std::vector<std::pair<std::uint8_t, Bytes>> received;

    friend void PrintTo(const ReportCase& row, std::ostream* out)
    {
        *out << row.name << " (numberedReports " << ::testing::PrintToString(row.numberedReports)
             << ", padsReports " << ::testing::PrintToString(row.padsReports) << ", inputReportLength "
             << ::testing::PrintToString(row.inputReportLength) << ")";
    }
};

const ReportCase kReports[] = {
    { "unnumbered_report_has_id_0", false, false, 9, { { 0x27, 0x01 } }, { { 0, { 0x27, 0x01 } } } },
    { "numbered_report_gives_its_id", true, false, 9, { { 0x05, 0xAA, 0xBB } }, { { 5, { 0xAA, 0xBB } } } },
    { "only_the_report_id", false, false, 9, { {} }, { { 0, {} } } },
    // A read that delivers nothing is passed over.
    { "empty_read_is_passed_over", true, false, 9, { {}, { 0x07, 0x01 } }, { { 7, { 0x01 } } } },
    { "longer_than_the_input_report_is_cut", false, false, 3, { { 1, 2, 3, 4 } }, { { 0, { 1, 2 } } } },
    // With reads of the whole length the tail shows the buffer: zeroed before each read.
    { "buffer_is_zeroed_before_each_read", false, true, 5, { { 1, 2, 3, 4 }, { 9 } },
        { { 0, { 1, 2, 3, 4 } }, { 0, { 9, 0, 0, 0 } } } },
    { "reports_in_the_order_sent", false, false, 9, { { 1 }, { 2 }, { 3 } },
        { { 0, { 1 } }, { 0, { 2 } }, { 0, { 3 } } } },
};

class ControllerReports : public ControllerTest, public testing::WithParamInterface<ReportCase> { };

TEST_P(ControllerReports, HandsEachReportToTheMainThread)
{
    const ReportCase& row = GetParam();
    TestDevice device = Device("A");
    device.numberedReports = row.numberedReports;
    device.padsReports = row.padsReports;
    device.inputReportLength = row.inputReportLength;
    ASSERT_TRUE(system.Plug(device));
    Start();
    CheckOutAll();
    const std::thread::id mainThread = std::this_thread::get_id();
    onReport = [&](TJvHidDevice*, const std::uint8_t*, std::uint16_t) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
    };

    for (const Bytes& bytes : row.sent)
        EXPECT_EQ(system.Report("A", bytes), 1);
    ASSERT_TRUE(WaitForReports(row.received.size()));
    std::vector<ReceivedReport> expected;
    for (const auto& [reportId, data] : row.received)
        expected.push_back({ "A", reportId, data });
    EXPECT_EQ(reports, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerReports, testing::ValuesIn(kReports),
    [](const testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

TEST_F(ControllerTest, NoReadingWithoutDataHandler)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    hid->OnDeviceData = nullptr;
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return !events.empty(); }));
    CheckOutAll();
    EXPECT_EQ(system.Counts("A").readsStarted, 0);
}

TEST_F(ControllerTest, NoReadingOfUntakenDevice)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    system.Report("A", Bytes { 1 });
    RunWaitingEvents();
    EXPECT_EQ(system.Counts("A").readsStarted, 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ControllerTest, FailedReadsRaiseTheErrorEventAndReadingGoesOn)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    std::vector<int> errors;
    hid->OnDeviceDataError = [&](TJvHidDevice* device, int error) {
        EXPECT_EQ(device->Identity(), "A");
        errors.push_back(error);
    };
    hid->DevThreadSleepTime = 1;
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return !events.empty(); }));
    system.FailReads("A", 2, EIO);
    CheckOutAll();
    ASSERT_TRUE(RunEventsUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors, (std::vector<int> { EIO, EIO }));
    system.Report("A", Bytes { 0x42 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(reports[0].data, Bytes { 0x42 });
}

TEST_F(ControllerTest, FailedReadWithoutErrorHandlerHasNoEffect)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    hid->DevThreadSleepTime = 1;
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return !events.empty(); }));
    system.FailReads("A", 3, EIO);
    CheckOutAll();
    system.Report("A", Bytes { 0x42 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(reports.size(), 1U);
    // Three failed reads, the report, and the next read waiting.
    EXPECT_TRUE(system.WaitForCounts(
        "A", [](const Counts& counts) { return counts.readsStarted == 5 && counts.blockedReads == 1; }));
}

TEST_F(ControllerTest, PauseAfterAFailedReadIsNoSpinAndIsEndedAtOnceByARelease)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    int errors = 0;
    hid->OnDeviceDataError = [&](TJvHidDevice*, int) { ++errors; };
    // So long that a release waiting for the pause to pass would time the test out.
    hid->DevThreadSleepTime = 3'600'000;
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return !events.empty(); }));
    system.FailReads("A", 5, EIO);
    std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(RunEventsUntil([&] { return errors == 1; }));
    EXPECT_FALSE(system.WaitForCounts(
        "A", [](const Counts& counts) { return counts.readsStarted > 1; }, std::chrono::milliseconds(100)));
    delete held[0];
    EXPECT_EQ(system.Counts("A").readsStarted, 1);
    EXPECT_EQ(errors, 1);
}

TEST_F(ControllerTest, DeviceThatHasGoneStopsBeingRead)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(ReaderWaiting("A"));
    ASSERT_TRUE(system.Unplug("A"));
    // The reader ends on its own, before any scan has seen the device go.
    ASSERT_TRUE(system.WaitForCounts("A", [](const Counts& counts) { return counts.blockedReads == 0; }));
    EXPECT_EQ(system.Counts("A").readsStarted, 1);
    NotifyAndScan();
    EXPECT_EQ(
        events, (std::vector<std::string> { "arrival A", "change", "unplug A", "removal A", "change" }));
    delete held[0];
    EXPECT_EQ(system.Counts("A").readsStarted, 1);
}

TEST_F(ControllerTest, ReaderHoldsOneReportUntilTheHandlerHasReturned)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    CheckOutAll();
    onReport = [&](TJvHidDevice*, const std::uint8_t* data, std::uint16_t size) {
        if (reports.size() != 1)
            return;
        system.Report("A", Bytes { 0x22, 0x22 });
        EXPECT_FALSE(system.WaitForCounts(
            "A", [](const Counts& counts) { return counts.reportsRead > 1; },
            std::chrono::milliseconds(100)));
        // The bytes are the reader's buffer: still the first report.
        EXPECT_EQ(Bytes(data, data + size), (Bytes { 0x11, 0x11 }));
    };
    system.Report("A", Bytes { 0x11, 0x11 });
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(reports[1].data, (Bytes { 0x22, 0x22 }));
}

TEST_F(ControllerTest, ReportsOfSeveralDevicesAllArriveOneAtATime)
{
    for (const char* identity : { "A", "B", "C" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    for (TJvHidDevice* device : CheckOutAll())
        device->SetNumReadingInputBuffers(128);
    int running = 0;
    onReport = [&](TJvHidDevice*, const std::uint8_t*, std::uint16_t) {
        EXPECT_EQ(++running, 1);
        --running;
    };
    constexpr std::size_t kRounds = 50;
    std::thread feeder([this] {
        for (std::uint8_t round = 0; round < kRounds; ++round) {
            for (const char* identity : { "A", "B", "C" })
                system.Report(identity, Bytes { round });
        }
    });
    const bool allArrived = WaitForReports(3 * kRounds);
    feeder.join();
    ASSERT_TRUE(allArrived);
    for (const char* identity : { "A", "B", "C" }) {
        std::vector<std::uint8_t> order;
        for (const ReceivedReport& report : reports) {
            if (report.device == identity)
                order.push_back(report.data.at(0));
        }
        ASSERT_EQ(order.size(), kRounds);
        for (std::size_t index = 0; index < order.size(); ++index)
            EXPECT_EQ(order[index], index);
    }
}

// Devices that always have their next report ready must not keep the main
// thread in the hand-offs: the event loop gets to its other events (painting,
// the user's input) between them.
TEST_F(ControllerTest, ReportsThatKeepComingLeaveTheEventLoopItsOtherEvents)
{
    constexpr int kDevices = 16;
    for (int index = 0; index < kDevices; ++index)
        ASSERT_TRUE(system.Plug(Device("D" + std::to_string(index))));
    Start();
    CheckOutAll();
    // Each handled report brings the device's next one, so a reader always has
    // one to hand over again as soon as it is let go. Amid the flood an event is
    // posted; past the limit the flood ends, so that a starved loop shows as a
    // count, not as a hang.
    constexpr int kPostedAt = 100;
    constexpr int kFloodLimit = 20000;
    int handled = 0;
    int handledWhenTheEventRan = -1;
    const platform::loop::Lifetime test;
    onReport = [&](TJvHidDevice* device, const std::uint8_t*, std::uint16_t) {
        if (++handled == kPostedAt)
            mainLoop.Post(test.Token(), [&] { handledWhenTheEventRan = handled; });
        if (handled < kFloodLimit)
            system.Report(device->Identity(), Bytes { 1 });
    };
    for (int index = 0; index < kDevices; ++index)
        system.Report("D" + std::to_string(index), Bytes { 1 });
    ASSERT_TRUE(RunEventsUntil([&] { return handledWhenTheEventRan >= 0; }));
    EXPECT_LT(handledWhenTheEventRan - kPostedAt, 1000) << "the posted event waited for the flood of reports";
    onReport = nullptr;
}

TEST_F(ControllerTest, ReleaseWhileTheReaderWaitsWakesItAtOnce)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(ReaderWaiting("A"));
    delete held[0];
    const Counts counts = system.Counts("A");
    EXPECT_EQ(counts.wakes, 1);
    EXPECT_EQ(counts.blockedReads, 0);
    EXPECT_EQ(counts.openChannels, 1);
    // The fresh object, taken again, reads on a channel of its own.
    CheckOutAll();
    system.Report("A", Bytes { 5 });
    ASSERT_TRUE(WaitForReports(1));
}

TEST_F(ControllerTest, ReportHandedOverIsDeliveredInsideTheRelease)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    system.Report("A", Bytes { 0x33 });
    ASSERT_TRUE(system.WaitForCounts("A", [](const Counts& counts) { return counts.reportsRead == 1; }));
    bool releasing = true;
    onReport = [&](TJvHidDevice* device, const std::uint8_t*, std::uint16_t) {
        EXPECT_TRUE(releasing);
        EXPECT_EQ(device, held[0]);
    };
    delete held[0];
    releasing = false;
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].data, Bytes { 0x33 });
    RunWaitingEvents();
    EXPECT_EQ(reports.size(), 1U);
}

TEST_F(ControllerTest, DeviceReleasedInsideItsOwnReportHandlerStopsCleanly)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    onReport = [&](TJvHidDevice* device, const std::uint8_t* data, std::uint16_t size) {
        delete device;
        // The bytes stay valid for the rest of the call.
        EXPECT_EQ(Bytes(data, data + size), (Bytes { 0x44 }));
    };
    system.Report("A", Bytes { 0x44 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_FALSE(hid->Devices()[0]->IsCheckedOut());
    EXPECT_EQ(system.Counts("A").blockedReads, 0);
}

TEST_F(ControllerTest, NotificationThatChangesNothingLeavesReadingAlone)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    CheckOutAll();
    ASSERT_TRUE(ReaderWaiting("A"));
    events.clear();
    NotifyAndScan();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(system.Counts("A").wakes, 0);
    EXPECT_EQ(system.Counts("A").readsStarted, 1);
    system.Report("A", Bytes { 7 });
    ASSERT_TRUE(WaitForReports(1));
}

TEST_F(ControllerTest, FreshObjectKeepsTheReleasedOnesHandlers)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    // Handlers assigned later reach only devices made later.
    int laterReports = 0;
    int laterUnplugs = 0;
    hid->OnDeviceData
        = [&](TJvHidDevice*, std::uint8_t, const std::uint8_t*, std::uint16_t) { ++laterReports; };
    hid->OnDeviceUnplug = [&](TJvHidDevice*) { ++laterUnplugs; };
    std::vector<TJvHidDevice*> held = CheckOutAll();
    delete held[0];
    held = CheckOutAll();
    system.Report("A", Bytes { 1 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(laterReports, 0);
    ShutDown();
    EXPECT_EQ(events.back(), "unplug A");
    EXPECT_EQ(laterUnplugs, 0);
}

} // namespace
} // namespace hid_tests
