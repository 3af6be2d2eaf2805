#include "platform/hid/tests/controller_fixture.h"

#include <atomic>
#include <thread>

namespace hid_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Counts = InProcessHid::DeviceCounts;

TEST_F(ControllerTest, ShutdownReportsEachHeldDeviceOnceAndDestroysTheOthers)
{
    for (const char* identity : { "A", "B", "C" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    TJvHidDevice* first = nullptr;
    TJvHidDevice* second = nullptr;
    ASSERT_TRUE(hid->CheckOut(first));
    ASSERT_TRUE(hid->CheckOut(second));
    events.clear();

    hid.reset();

    EXPECT_EQ(events, (std::vector<std::string> { "unplug A", "unplug B" }));
    for (const char* identity : { "A", "B", "C" })
        EXPECT_EQ(system.Counts(identity).openChannels, 0) << identity;
    EXPECT_FALSE(first->IsPluggedIn());
    EXPECT_FALSE(second->IsPluggedIn());
    // The held objects stay the program's, which destroys them when it likes.
    EXPECT_EQ(first->VendorID(), 0x16C0);
    delete first;
    delete second;
}

TEST_F(ControllerTest, NoScanAfterShutdown)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    const int scans = system.Enumerations();
    hid.reset();
    ASSERT_TRUE(system.Plug(Device("B")));
    system.Notify();
    RunWaitingEvents();
    EXPECT_EQ(system.Enumerations(), scans);
}

TEST_F(ControllerTest, ShutdownEndsTheReadersOfHeldDevices)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    ASSERT_TRUE(system.Plug(Device("B")));
    Start();
    CheckOutAll();
    ASSERT_TRUE(ReaderWaiting("A"));
    ASSERT_TRUE(ReaderWaiting("B"));
    hid.reset();
    EXPECT_EQ(system.Counts("A").blockedReads, 0);
    EXPECT_EQ(system.Counts("B").blockedReads, 0);
    EXPECT_EQ(system.Report("A", Bytes { 1 }), 0);
    RunWaitingEvents();
    EXPECT_TRUE(reports.empty());
}

TEST_F(ControllerTest, ReportHandedOverBeforeShutdownIsDeliveredInsideIt)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    CheckOutAll();
    system.Report("A", Bytes { 0x55 });
    ASSERT_TRUE(system.WaitForCounts("A", [](const Counts& counts) { return counts.reportsRead == 1; }));
    hid.reset();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].data, Bytes { 0x55 });
    RunWaitingEvents();
    EXPECT_EQ(reports.size(), 1U);
}

TEST_F(ControllerTest, ShutdownWhileReportsFlowDeliversNothingAfterIt)
{
    for (const char* identity : { "A", "B" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    CheckOutAll();
    std::atomic<bool> feeding = true;
    std::thread feeder([&] {
        for (std::uint8_t value = 0; feeding; ++value) {
            system.Report("A", Bytes { value });
            system.Report("B", Bytes { value });
        }
    });
    const bool flowing = WaitForReports(50);
    hid.reset();
    const std::size_t deliveredBeforeTheEnd = reports.size();
    RunWaitingEvents();
    feeding = false;
    feeder.join();
    ASSERT_TRUE(flowing);
    EXPECT_EQ(reports.size(), deliveredBeforeTheEnd);
    EXPECT_EQ(events.back(), "unplug B");
}

} // namespace
} // namespace hid_tests
