#include "platform/hid/controller.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/hid/testing/qt/run_events.h"
#include "platform/loop/main_loop.h"
#include "thermo/device_tracking.h"
#include "thermo/report_display.h"
#include "thermo/testing/device_tracking_scenarios.h"
#include "thermo/tests/recording_window.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace thermo_tests {
namespace {

using platform::hid::testing::InProcessHid;
using platform::hid::testing::OpenRule;
using platform::hid::testing::ReportFlood;
using platform::hid::testing::RunEventsUntil;
using platform::hid::testing::RunWaitingEvents;
using platform::hid::testing::TestDevice;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using Counts = InProcessHid::DeviceCounts;

const std::string kArrival = thermo::kArrivalPrefix;
const std::string kRemoval = thermo::kRemovalPrefix;
const std::string kNoDevice = thermo::kNoDeviceText;

using thermo::testing::MakeDevice;

using thermo::testing::kKeyboardText;
using thermo::testing::kMouseText;
using thermo::testing::kThermometerText;
using thermo::testing::WithOpens;
const TestDevice kThermometer = thermo::testing::Thermometer();
const TestDevice kKeyboard = thermo::testing::Keyboard();
const TestDevice kMouse = thermo::testing::Mouse();

// The window's side as TForm1 binds it: the controller's events go to the
// device tracking and report display handlers, which talk to the window.
class DeviceTrackingTest : public testing::Test {
protected:
    void SetUp() override { platform::hid::testing::EnsureCoreApplication(); }

    void TearDown() override
    {
        hid.reset();
        RunWaitingEvents();
    }

    void Start()
    {
        hid = std::make_unique<TJvHidDeviceController>(system.MakeBackend());
        hid->OnArrival = [this](TJvHidDevice* HidDev) {
            handlers.push_back("hidArrival");
            thermo::hidArrival(window, HidDev);
        };
        hid->OnRemoval = [this](TJvHidDevice* HidDev) {
            handlers.push_back("hidRemoval");
            thermo::hidRemoval(window, HidDev);
        };
        hid->OnDeviceUnplug = [this](TJvHidDevice* HidDev) {
            handlers.push_back("hidDeviceUnplug");
            thermo::hidDeviceUnplug(window, HidDev);
        };
        hid->OnDeviceChange = [this](TObject*) {
            handlers.push_back("hidDeviceChange");
            rebuilding = true;
            thermo::hidDeviceChange(window, *hid, Dev);
            rebuilding = false;
        };
        hid->OnDeviceData = [this](TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data,
                                std::uint16_t Size) {
            ++reports;
            reportsDuringRebuild += rebuilding ? 1 : 0;
            thermo::hidDeviceData(window, window.correction, HidDev, ReportID, Data, Size);
        };
        platform::loop::EnterMainLoop();
        ASSERT_TRUE(
            RunEventsUntil([this] { return !handlers.empty() && handlers.back() == "hidDeviceChange"; }));
    }

    void NotifyAndScan()
    {
        const int before = system.Enumerations();
        system.Notify();
        ASSERT_TRUE(RunEventsUntil([&] { return system.Enumerations() > before; }));
    }

    void ForgetHistory()
    {
        handlers.clear();
        window.connectionTexts.clear();
    }

    bool WaitForReports(int count)
    {
        return RunEventsUntil([&] { return reports >= count; });
    }

    bool ReaderWaiting(const std::string& identity)
    {
        return system.WaitForCounts(identity, [](const Counts& counts) { return counts.blockedReads == 1; });
    }

    // Stands for the application's: each test starts before its main loop has been entered.
    platform::loop::MainLoop mainLoop { platform::hid::testing::MakeTestEventQueue() };
    InProcessHid system;
    RecordingWindow window;
    std::unique_ptr<TJvHidDeviceController> hid;
    TJvHidDevice* Dev = nullptr;
    Texts handlers;
    bool rebuilding = false;
    int reports = 0;
    int reportsDuringRebuild = 0;
};

using Scenario = thermo::testing::DeviceTrackingScenario;

class DeviceTrackingScenario : public DeviceTrackingTest, public testing::WithParamInterface<Scenario> { };

TEST_P(DeviceTrackingScenario, ShowsTheTextsAndHoldsTheDevices)
{
    const Scenario& row = GetParam();
    for (const TestDevice& device : row.present)
        ASSERT_TRUE(system.Plug(device));
    Start();
    for (const auto& change : row.changes) {
        for (const auto& step : change)
            ASSERT_TRUE(system.Apply(step));
        NotifyAndScan();
    }
    EXPECT_EQ(handlers, row.handlers);
    EXPECT_EQ(window.connectionTexts, row.connectionTexts);
    EXPECT_EQ(window.connection, row.connection);
    EXPECT_EQ(window.EntryTexts(), row.entries);
    EXPECT_EQ(Dev, nullptr);
    // Every line holds a taken device of the controller, in its list order.
    ASSERT_EQ(window.entries.size(), hid->Devices().size());
    for (std::size_t index = 0; index < window.entries.size(); ++index) {
        EXPECT_EQ(window.entries[index].second, hid->Devices()[index]);
        EXPECT_TRUE(window.entries[index].second->IsCheckedOut());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTrackingScenario,
    testing::ValuesIn(thermo::testing::DeviceTrackingScenarios()),
    [](const testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

TEST_F(DeviceTrackingTest, NotificationThatChangesNothingDoesNotInterruptReading)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    Start();
    ASSERT_TRUE(ReaderWaiting(kThermometer.identity));
    ForgetHistory();
    NotifyAndScan();
    EXPECT_TRUE(handlers.empty());
    EXPECT_EQ(system.Counts(kThermometer.identity).wakes, 0);
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(window.reading, "22 °C");
}

TEST_F(DeviceTrackingTest, DeviceWithoutAccessIsNeverRead)
{
    ASSERT_TRUE(system.Plug(WithOpens(kThermometer, OpenRule::WithoutAccessOnly)));
    Start();
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    RunWaitingEvents();
    EXPECT_EQ(system.Counts(kThermometer.identity).readsStarted, 0);
    EXPECT_EQ(window.reading, "0 °C");
}

TEST_F(DeviceTrackingTest, EveryRebuildAsksForInputBuffersAndRestartsReading)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    Start();
    EXPECT_EQ(system.InputBufferCounts(kThermometer.identity), (std::vector<int> { 128 }));
    ASSERT_TRUE(ReaderWaiting(kThermometer.identity));
    ASSERT_TRUE(system.Plug(kKeyboard));
    NotifyAndScan();
    // The thermometer was released (its reader woken at once) and taken again.
    EXPECT_EQ(system.Counts(kThermometer.identity).wakes, 1);
    EXPECT_TRUE(ReaderWaiting(kThermometer.identity));
    EXPECT_EQ(system.InputBufferCounts(kKeyboard.identity), (std::vector<int> { 128 }));
}

TEST_F(DeviceTrackingTest, CloseWithTwoHeldDevicesLeavesTheNoDeviceText)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    ForgetHistory();
    hid.reset();
    EXPECT_EQ(handlers, (Texts { "hidDeviceUnplug", "hidDeviceUnplug" }));
    EXPECT_EQ(window.connectionTexts, (Texts { kNoDevice, kNoDevice }));
    EXPECT_EQ(window.connection, kNoDevice);
    // The held objects stay attached to the list.
    EXPECT_EQ(window.EntryTexts(), (Texts { kThermometerText, kKeyboardText }));
}

TEST_F(DeviceTrackingTest, ReportsOfSeveralDevicesEachOverwriteTheDisplay)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(window.title, "27 01 ");
    EXPECT_EQ(window.reading, "22 °C");
    system.Report(kKeyboard.identity, Bytes { 0x0A, 0x01 });
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(window.title, "0A 01 ");
    EXPECT_EQ(window.reading, "-7 °C");
    // The correction shows with the next report, whichever device sends it.
    window.correction = -25;
    EXPECT_EQ(window.reading, "-7 °C");
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(3));
    EXPECT_EQ(window.reading, "-3 °C");
}

TEST_F(DeviceTrackingTest, RemovingTheLastThermometerLeavesTheLastReading)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    Start();
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    ASSERT_TRUE(system.Unplug(kThermometer.identity));
    NotifyAndScan();
    EXPECT_EQ(window.title, "27 01 ");
    EXPECT_EQ(window.reading, "22 °C");
    EXPECT_TRUE(window.entries.empty());
}

TEST_F(DeviceTrackingTest, RebuildWhileAReportIsHandedOverDeliversItInTheRebuild)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(system.WaitForCounts(
        kThermometer.identity, [](const Counts& counts) { return counts.reportsRead == 1; }));
    // The rebuild as a change would run it, before the loop has delivered the report.
    rebuilding = true;
    thermo::hidDeviceChange(window, *hid, Dev);
    rebuilding = false;
    EXPECT_EQ(reportsDuringRebuild, 1);
    EXPECT_EQ(window.title, "27 01 ");
    EXPECT_EQ(window.EntryTexts(), (Texts { kThermometerText, kKeyboardText }));
    EXPECT_EQ(Dev, nullptr);
    RunWaitingEvents();
    EXPECT_EQ(reports, 1);
}

TEST_F(DeviceTrackingTest, DeviceThatCannotBeOpenedAgainInARebuildLeavesTheOthersTaken)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    ASSERT_TRUE(system.Plug(kMouse));
    Start();
    ForgetHistory();
    system.SetOpens(kKeyboard.identity, OpenRule::Never);
    // A rebuild with no scan before it: the keyboard cannot be opened again when it is released.
    thermo::hidDeviceChange(window, *hid, Dev);
    EXPECT_EQ(window.EntryTexts(), (Texts { kThermometerText, kMouseText }));
    EXPECT_TRUE(window.connectionTexts.empty());
    EXPECT_EQ(Dev, nullptr);
    system.Report(kMouse.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));

    system.SetOpens(kKeyboard.identity, OpenRule::ReadWrite);
    NotifyAndScan();
    EXPECT_EQ(handlers, (Texts { "hidArrival", "hidDeviceChange" }));
    EXPECT_EQ(window.connection, kArrival + kKeyboardText);
    EXPECT_EQ(window.EntryTexts(), (Texts { kThermometerText, kMouseText, kKeyboardText }));
}

TEST_F(DeviceTrackingTest, RebuildWhileReadersWaitDoesNotDeadlock)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    ASSERT_TRUE(ReaderWaiting(kThermometer.identity));
    ASSERT_TRUE(ReaderWaiting(kKeyboard.identity));
    thermo::hidDeviceChange(window, *hid, Dev);
    EXPECT_EQ(system.Counts(kThermometer.identity).wakes, 1);
    EXPECT_EQ(system.Counts(kKeyboard.identity).wakes, 1);
    system.Report(kKeyboard.identity, Bytes { 0x11, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(window.reading, "0 °C");
}

TEST_F(DeviceTrackingTest, RebuildsWhileReportsFlowLoseNoDevice)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    ReportFlood flood(system,
        { { kThermometer.identity, Bytes { 0x27, 0x01 } }, { kKeyboard.identity, Bytes { 0x0A, 0x01 } } });
    bool flowed = true;
    for (int round = 0; round < 20 && flowed; ++round) {
        thermo::hidDeviceChange(window, *hid, Dev);
        const int seen = reports;
        flowed = WaitForReports(seen + 2);
    }
    flood.Stop();
    EXPECT_TRUE(flowed);
    EXPECT_EQ(window.EntryTexts(), (Texts { kThermometerText, kKeyboardText }));
}

TEST_F(DeviceTrackingTest, CloseWhileReportsFlowDeliversNothingAfterIt)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    ReportFlood flood(system,
        { { kThermometer.identity, Bytes { 0x27, 0x01 } }, { kKeyboard.identity, Bytes { 0x0A, 0x01 } } });
    const bool flowed = WaitForReports(50);
    hid.reset();
    const int delivered = reports;
    window.title = "closed";
    RunWaitingEvents();
    flood.Stop();
    EXPECT_TRUE(flowed);
    EXPECT_EQ(reports, delivered);
    EXPECT_EQ(window.title, "closed");
    EXPECT_EQ(window.connection, kNoDevice);
}

struct DescriptionCase {
    const char* name;
    TestDevice device;
    bool readsIndexedStrings;
    std::string description;
};

TestDevice WithIndexZero(TestDevice device, std::optional<std::string> indexZero)
{
    device.indexZero = std::move(indexZero);
    return device;
}

TestDevice WithUnreadableProduct(TestDevice device)
{
    device.productString = std::nullopt;
    return device;
}

const DescriptionCase kDescriptions[] = {
    { "numbers_when_no_product_text", MakeDevice("d", 0x16C0, 0x05DF, ""), true, "Device VID=16C0 PID=05DF" },
    { "numbers_and_serial", MakeDevice("d", 0x16C0, 0x05DF, "", "0001"), true,
        "Device VID=16C0 PID=05DF (Serial=0001)" },
    { "four_digits_each", MakeDevice("d", 0x0001, 0x000A, ""), true, "Device VID=0001 PID=000A" },
    { "capital_hex_digits", MakeDevice("d", 0xABCD, 0xEF01, ""), true, "Device VID=ABCD PID=EF01" },
    { "largest_numbers", MakeDevice("d", 0xFFFF, 0xFFFF, ""), true, "Device VID=FFFF PID=FFFF" },
    { "product_text_alone", MakeDevice("d", 0x16C0, 0x05DF, "Thermometer"), true, "Thermometer" },
    { "product_text_and_serial", MakeDevice("d", 0x16C0, 0x05DF, "Thermometer", "0001"), true,
        "Thermometer (Serial=0001)" },
    { "product_text_as_it_stands", MakeDevice("d", 0x16C0, 0x05DF, "  Термометр  "), true, "  Термометр  " },
    { "unreadable_product_text", WithUnreadableProduct(MakeDevice("d", 0x16C0, 0x05DF, "")), true,
        "Device VID=16C0 PID=05DF" },
    { "serial_repeating_string_zero", MakeDevice("d", 0x16C0, 0x05DF, "", "\u0409"), true,
        "Device VID=16C0 PID=05DF" },
    { "string_zero_unreadable", WithIndexZero(MakeDevice("d", 0x16C0, 0x05DF, "", "0001"), std::nullopt),
        true, "Device VID=16C0 PID=05DF" },
    { "system_without_indexed_strings_keeps_serial",
        WithIndexZero(MakeDevice("d", 0x16C0, 0x05DF, "", "0001"), std::nullopt), false,
        "Device VID=16C0 PID=05DF (Serial=0001)" },
};

class DescribeDeviceTest : public DeviceTrackingTest, public testing::WithParamInterface<DescriptionCase> { };

TEST_P(DescribeDeviceTest, DescribesTheHeldDevice)
{
    const DescriptionCase& row = GetParam();
    system.SetReadsIndexedStrings(row.readsIndexedStrings);
    ASSERT_TRUE(system.Plug(row.device));
    Start();
    EXPECT_EQ(window.EntryTexts(), Texts { row.description });
    EXPECT_EQ(window.connection, kArrival + row.description);
    EXPECT_EQ(thermo::DescribeDevice(*window.entries.at(0).second), row.description);
}

INSTANTIATE_TEST_SUITE_P(Table, DescribeDeviceTest, testing::ValuesIn(kDescriptions),
    [](const testing::TestParamInfo<DescriptionCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace thermo_tests
