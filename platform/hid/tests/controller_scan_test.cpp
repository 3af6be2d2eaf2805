#include "platform/hid/tests/controller_fixture.h"

#include <algorithm>

namespace hid_tests {
namespace {

using Events = std::vector<std::string>;
using Identities = std::vector<std::string>;

struct StartCase {
    const char* name;
    Identities present;
    Events events;

    friend void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }
};

const StartCase kStarts[] = {
    { "no_device", {}, { "change" } },
    { "three_devices_in_enumeration_order", { "A", "B", "C" },
        { "arrival A", "arrival B", "arrival C", "change" } },
};

class ControllerStart : public ControllerTest, public testing::WithParamInterface<StartCase> { };

TEST_P(ControllerStart, ForcedFirstScanReportsEveryDeviceThenOneChange)
{
    for (const std::string& identity : GetParam().present)
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(ListedIdentities(), GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerStart, testing::ValuesIn(kStarts),
    [](const testing::TestParamInfo<StartCase>& row) { return std::string(row.param.name); });

struct ScanCase {
    const char* name;
    Identities before;
    bool holdAll;
    Identities unplug;
    Identities plug;
    Events events;
    Identities listed;

    friend void PrintTo(const ScanCase& row, std::ostream* out)
    {
        *out << row.name << " (holdAll " << ::testing::PrintToString(row.holdAll) << ")";
    }
};

const ScanCase kScans[] = {
    { "plug_appends_and_arrives", { "A" }, false, {}, { "B" }, { "arrival B", "change" }, { "A", "B" } },
    { "unplug_of_untaken_device_drops_it", { "A", "B" }, false, { "A" }, {},
        { "unplug A", "removal A", "change" }, { "B" } },
    { "removals_from_the_end_then_arrivals_in_order", { "A", "B", "C", "D" }, false, { "B", "D" },
        { "E", "F" },
        { "unplug D", "removal D", "unplug B", "removal B", "arrival E", "arrival F", "change" },
        { "A", "C", "E", "F" } },
    { "nothing_changed_runs_no_handler", { "A", "B" }, true, {}, {}, {}, { "A", "B" } },
    { "held_device_stays_listed_until_released", { "A", "B" }, true, { "A" }, {},
        { "unplug A", "removal A", "change" }, { "A", "B" } },
};

class ControllerScan : public ControllerTest, public testing::WithParamInterface<ScanCase> { };

TEST_P(ControllerScan, FollowsTheOrderOfTheScan)
{
    const ScanCase& row = GetParam();
    for (const std::string& identity : row.before)
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    if (row.holdAll) {
        EXPECT_EQ(CheckOutAll().size(), row.before.size());
    }
    events.clear();

    for (const std::string& identity : row.unplug)
        ASSERT_TRUE(system.Unplug(identity));
    for (const std::string& identity : row.plug)
        ASSERT_TRUE(system.Plug(Device(identity)));
    NotifyAndScan();

    EXPECT_EQ(events, row.events);
    EXPECT_EQ(ListedIdentities(), row.listed);
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerScan, testing::ValuesIn(kScans),
    [](const testing::TestParamInfo<ScanCase>& row) { return std::string(row.param.name); });

TEST_F(ControllerTest, FirstScanWaitsForTheMainLoop)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    // A loop run before the main one, as a modal box's during start-up, runs no scan.
    RunWaitingEvents();
    EXPECT_EQ(system.Enumerations(), 0);
    EXPECT_TRUE(events.empty());
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return events.size() == 2; }));
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
}

TEST_F(ControllerTest, WithoutBackendNothingIsEverScanned)
{
    hid = std::make_unique<TJvHidDeviceController>(nullptr);
    hid->OnDeviceChange = [this](TObject*) { events.push_back("change"); };
    platform::loop::EnterMainLoop();
    RunWaitingEvents();
    TJvHidDevice* device = nullptr;
    EXPECT_FALSE(hid->CheckOut(device));
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(ControllerTest, WithoutHidSupportNothingIsEverScanned)
{
    system.SetAvailable(false);
    ASSERT_TRUE(system.Plug(Device("A")));
    MakeController();
    platform::loop::EnterMainLoop();
    RunWaitingEvents();
    system.Notify();
    RunWaitingEvents();
    EXPECT_EQ(system.Enumerations(), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(hid->Devices().empty());
}

TEST_F(ControllerTest, WithoutChangeNotificationsTheFirstScanStillRuns)
{
    system.SetChangeNotificationsFail(true);
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
}

TEST_F(ControllerTest, DeviceThatCannotBeOpenedArrivesOnceAScanOpensIt)
{
    TestDevice locked = Device("A");
    locked.opens = OpenRule::Never;
    ASSERT_TRUE(system.Plug(locked));
    Start();
    EXPECT_EQ(events, (Events { "change" }));
    EXPECT_TRUE(hid->Devices().empty());

    events.clear();
    NotifyAndScan();
    EXPECT_TRUE(events.empty());

    system.SetOpens("A", OpenRule::ReadWrite);
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
}

TEST_F(ControllerTest, PresentDeviceThatCannotBeOpenedInAScanCountsAsGone)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    events.clear();

    system.SetOpens("A", OpenRule::Never);
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "unplug A", "removal A", "change" }));
    EXPECT_TRUE(hid->Devices().empty());

    events.clear();
    system.SetOpens("A", OpenRule::ReadWrite);
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
}

TEST_F(ControllerTest, DeviceOpenedWithoutAccessIsListedAndTakenButNeverRead)
{
    TestDevice device = Device("A");
    device.opens = OpenRule::WithoutAccessOnly;
    ASSERT_TRUE(system.Plug(device));
    Start();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));

    const std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_FALSE(held[0]->HasReadAccess());
    EXPECT_EQ(system.Report("A", std::vector<std::uint8_t> { 1 }), 0);
    RunWaitingEvents();
    EXPECT_EQ(system.Counts("A").readsStarted, 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ControllerTest, GoneHeldDeviceIsReportedOnlyOnce)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    const std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(system.Unplug("A"));
    NotifyAndScan();
    events.clear();

    NotifyAndScan();
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(hid->Devices().size(), 1U);
    EXPECT_FALSE(held[0]->IsPluggedIn());

    delete held[0];
    EXPECT_TRUE(hid->Devices().empty());
}

TEST_F(ControllerTest, ReplugWhileGoneObjectIsStillHeldArrivesAsNewDevice)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    const std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(system.Unplug("A"));
    NotifyAndScan();
    ASSERT_TRUE(system.Plug(Device("A")));
    events.clear();
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
    EXPECT_EQ(ListedIdentities(), (Identities { "A", "A" }));
    delete held[0];
    EXPECT_EQ(ListedIdentities(), (Identities { "A" }));
    EXPECT_TRUE(hid->Devices()[0]->IsPluggedIn());
}

TEST_F(ControllerTest, NotificationDuringAScanRunsOneMoreScanAfterIt)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    // A handler that runs a nested event loop (a message box, say) while a
    // second device comes: its notification arrives during the scan.
    onArrival = [this](TJvHidDevice* device) {
        if (device->Identity() != "A")
            return;
        ASSERT_TRUE(system.Plug(Device("B")));
        system.Notify();
        RunWaitingEvents();
        EXPECT_EQ(events, (Events { "arrival A" }));
    };
    MakeController();
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([this] { return events.size() == 4; }));
    EXPECT_EQ(events, (Events { "arrival A", "change", "arrival B", "change" }));
}

TEST_F(ControllerTest, CheckOutHandsOutInListOrderUntilNoneIsFree)
{
    for (const char* identity : { "A", "B", "C" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    std::vector<std::string> handedOut;
    TJvHidDevice* device = nullptr;
    while (hid->CheckOut(device)) {
        EXPECT_TRUE(device->IsCheckedOut());
        handedOut.push_back(device->Identity());
    }
    EXPECT_EQ(handedOut, (Identities { "A", "B", "C" }));
    EXPECT_EQ(device, nullptr);
}

TEST_F(ControllerTest, ReleaseOfPresentDevicePutsFreshObjectAtTheSamePlace)
{
    for (const char* identity : { "A", "B", "C" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    const std::vector<TJvHidDevice*> held = CheckOutAll();
    const int opens = system.Counts("B").opens;
    delete held[1];

    ASSERT_EQ(ListedIdentities(), (Identities { "A", "B", "C" }));
    TJvHidDevice* fresh = hid->Devices()[1];
    EXPECT_NE(fresh, held[1]);
    EXPECT_FALSE(fresh->IsCheckedOut());
    EXPECT_TRUE(fresh->IsPluggedIn());
    // The released object's channel is closed and the fresh one opened anew.
    EXPECT_EQ(system.Counts("B").opens, opens + 1);
    EXPECT_EQ(system.Counts("B").openChannels, 1);

    TJvHidDevice* again = nullptr;
    ASSERT_TRUE(hid->CheckOut(again));
    EXPECT_EQ(again, fresh);
    EXPECT_FALSE(hid->CheckOut(again));
}

TEST_F(ControllerTest, ReleaseOfGoneDeviceDropsIt)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    ASSERT_TRUE(system.Plug(Device("B")));
    Start();
    const std::vector<TJvHidDevice*> held = CheckOutAll();
    ASSERT_TRUE(system.Unplug("A"));
    NotifyAndScan();
    EXPECT_EQ(system.Counts("A").openChannels, 0);
    delete held[0];
    EXPECT_EQ(ListedIdentities(), (Identities { "B" }));
}

TEST_F(ControllerTest, DestroyingAnUntakenDeviceForgetsItUntilTheNextScan)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    ASSERT_TRUE(system.Plug(Device("B")));
    Start();
    delete hid->Devices().at(0);
    EXPECT_EQ(ListedIdentities(), (Identities { "B" }));
    EXPECT_EQ(system.Counts("A").openChannels, 0);
    events.clear();
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "arrival A", "change" }));
    EXPECT_EQ(ListedIdentities(), (Identities { "B", "A" }));
}

TEST_F(ControllerTest, PresentDeviceThatCannotBeOpenedAgainAtReleaseLeavesTheListQuietly)
{
    for (const char* identity : { "A", "B", "C" })
        ASSERT_TRUE(system.Plug(Device(identity)));
    Start();
    const std::vector<TJvHidDevice*> held = CheckOutAll();
    events.clear();
    system.SetOpens("B", OpenRule::Never);
    for (TJvHidDevice* device : held)
        delete device;
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ListedIdentities(), (Identities { "A", "C" }));
    EXPECT_EQ(CheckOutAll().size(), 2U);
    EXPECT_EQ(system.Counts("B").openChannels, 0);

    // Later notifications are still handled; the one whose scan opens it brings it back.
    NotifyAndScan();
    EXPECT_TRUE(events.empty());
    system.SetOpens("B", OpenRule::ReadWrite);
    NotifyAndScan();
    EXPECT_EQ(events, (Events { "arrival B", "change" }));
    EXPECT_EQ(ListedIdentities(), (Identities { "A", "C", "B" }));
}

TEST_F(ControllerTest, ReleaseOfDeviceThatNowOpensOnlyWithoutAccessKeepsItWithoutReading)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    EXPECT_TRUE(held[0]->HasReadAccess());
    system.SetOpens("A", OpenRule::WithoutAccessOnly);
    delete held[0];
    held = CheckOutAll();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_FALSE(held[0]->HasReadAccess());
}

TEST_F(ControllerTest, RebuildInTheChangeHandlerTakesEveryDeviceAgain)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    ASSERT_TRUE(system.Plug(Device("B")));
    std::vector<TJvHidDevice*> held;
    onChange = [&] {
        for (TJvHidDevice* device : held)
            delete device;
        held = CheckOutAll();
    };
    Start();
    ASSERT_TRUE(system.Unplug("A"));
    ASSERT_TRUE(system.Plug(Device("C")));
    NotifyAndScan();
    std::vector<std::string> heldIdentities;
    heldIdentities.reserve(held.size());
    for (const TJvHidDevice* device : held)
        heldIdentities.push_back(device->Identity());
    EXPECT_EQ(heldIdentities, (Identities { "B", "C" }));
    EXPECT_EQ(ListedIdentities(), (Identities { "B", "C" }));
    EXPECT_TRUE(std::all_of(hid->Devices().begin(), hid->Devices().end(),
        [](const TJvHidDevice* device) { return device->IsCheckedOut(); }));
}

TEST_F(ControllerTest, InputBufferRequestsReachTheChannel)
{
    ASSERT_TRUE(system.Plug(Device("A")));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    held[0]->SetNumInputBuffers(128);
    EXPECT_EQ(system.InputBufferCounts("A"), (std::vector<int> { 128 }));
    held[0]->SetNumReadingInputBuffers(64);
    EXPECT_EQ(system.InputBufferCounts("A"), (std::vector<int> { 64 }));
    // Refused counts and gone devices are ignored.
    held[0]->SetNumInputBuffers(100000);
    EXPECT_EQ(system.InputBufferCounts("A"), (std::vector<int> { 64 }));
    ASSERT_TRUE(system.Unplug("A"));
    NotifyAndScan();
    held[0]->SetNumInputBuffers(128);
    held[0]->SetNumReadingInputBuffers(128);
}

} // namespace
} // namespace hid_tests
