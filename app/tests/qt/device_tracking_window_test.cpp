#include "app/Unit1.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/hid/testing/qt/run_events.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"
#include "thermo/device_tracking.h"
#include "thermo/testing/device_tracking_scenarios.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::ui::qt::Editor;
using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

using platform::hid::testing::InProcessHid;
using platform::hid::testing::ReportFlood;
using platform::hid::testing::RunEventsUntil;
using platform::hid::testing::RunWaitingEvents;
using platform::hid::testing::TestDevice;
using Bytes = std::vector<std::uint8_t>;
using Counts = InProcessHid::DeviceCounts;
using Texts = std::vector<std::string>;

const std::string kNoDevice = thermo::kNoDeviceText;

using thermo::testing::kKeyboardText;
using thermo::testing::kThermometerText;
const TestDevice kThermometer = thermo::testing::Thermometer();
const TestDevice kKeyboard = thermo::testing::Keyboard();

// The real window, offscreen, over the in-process HID system: the layout's
// own bindings run, and every text panel 1 takes is recorded as it is set.
class WindowDeviceTrackingTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    void TearDown() override
    {
        form.reset();
        Ini.reset();
        RunWaitingEvents();
    }

    void Start()
    {
        form = std::make_unique<TForm1>(
            system.MakeBackend(), (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
        RecordPanelTexts();
        form->DoCreate();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(*form)));
        platform::loop::EnterMainLoop();
        ASSERT_TRUE(RunEventsUntil([this] { return system.Enumerations() > 0; }));
    }

    // Wraps the controller's bindings (before the first scan, so that the
    // device objects copy the wrapped unplug handler) to note panel 1 after each.
    void RecordPanelTexts()
    {
        // The window itself, not `form`: the unplug handlers also run while it is destroyed.
        TForm1* window = form.get();
        const std::pair<TJvHidPlugEvent*, const char*> plugEvents[]
            = { { &window->hid->OnArrival, "hidArrival" }, { &window->hid->OnRemoval, "hidRemoval" },
                  { &window->hid->OnDeviceUnplug, "hidDeviceUnplug" } };
        for (const auto& [event, name] : plugEvents) {
            *event = [this, window, handler = name, bound = *event](TJvHidDevice* HidDev) {
                handlers.emplace_back(handler);
                bound(HidDev);
                panelTexts.push_back(StatusPanel(*window->sb, 1)->text().toStdString());
            };
        }
        window->hid->OnDeviceChange = [this, bound = window->hid->OnDeviceChange](TObject* Sender) {
            handlers.emplace_back("hidDeviceChange");
            bound(Sender);
        };
        window->hid->OnDeviceData = [this, bound = window->hid->OnDeviceData](TJvHidDevice* HidDev,
                                        std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size) {
            bound(HidDev, ReportID, Data, Size);
            ++reports;
        };
    }

    void NotifyAndScan()
    {
        const int before = system.Enumerations();
        system.Notify();
        ASSERT_TRUE(RunEventsUntil([&] { return system.Enumerations() > before; }));
    }

    [[nodiscard]] std::string Panel() const { return StatusPanel(*form->sb, 1)->text().toStdString(); }
    [[nodiscard]] std::string Title() const { return form->Caption(); }
    [[nodiscard]] std::string Reading() const { return Label(*form->tem)->text().toStdString(); }

    [[nodiscard]] Texts Lines() const
    {
        Texts lines;
        for (int row = 0; row < form->ListBox1->Count(); ++row)
            lines.push_back(QString::fromStdString(form->ListBox1->Item(row)).toStdString());
        return lines;
    }

    bool WaitForReports(int count)
    {
        return RunEventsUntil([&] { return reports >= count; });
    }

    QTemporaryDir m_folder;
    InProcessHid system;
    std::unique_ptr<TForm1> form;
    Texts handlers;
    Texts panelTexts;
    int reports = 0;
};

using Scenario = thermo::testing::DeviceTrackingScenario;

class WindowDeviceTrackingScenario : public WindowDeviceTrackingTest,
                                     public testing::WithParamInterface<Scenario> { };

TEST_P(WindowDeviceTrackingScenario, ShowsTheConnectionTextsAndListsTheHeldDevices)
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
    EXPECT_EQ(panelTexts, row.connectionTexts);
    EXPECT_EQ(Panel(), row.connection);
    EXPECT_EQ(Lines(), row.entries);
    EXPECT_EQ(Dev, nullptr);
    ASSERT_EQ(form->EntryCount(), static_cast<int>(form->hid->Devices().size()));
    for (int index = 0; index < form->EntryCount(); ++index)
        EXPECT_EQ(form->DeviceOfEntry(index), form->hid->Devices()[static_cast<std::size_t>(index)]);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowDeviceTrackingScenario,
    testing::ValuesIn(thermo::testing::DeviceTrackingScenarios()),
    [](const testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

TEST_F(WindowDeviceTrackingTest, WithoutHidSupportTheWindowKeepsItsLayoutTexts)
{
    system.SetAvailable(false);
    ASSERT_TRUE(system.Plug(kThermometer));
    form = std::make_unique<TForm1>(
        system.MakeBackend(), (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
    form->DoCreate();
    form->Show();
    platform::loop::EnterMainLoop();
    RunWaitingEvents();
    EXPECT_EQ(system.Enumerations(), 0);
    EXPECT_EQ(Panel(), kNoDevice);
    EXPECT_EQ(form->ListBox1->Count(), 0);
}

TEST_F(WindowDeviceTrackingTest, NotificationThatChangesNothingDoesNotInterruptReading)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    Start();
    ASSERT_TRUE(system.WaitForCounts(
        kThermometer.identity, [](const Counts& counts) { return counts.blockedReads == 1; }));
    NotifyAndScan();
    EXPECT_EQ(system.Counts(kThermometer.identity).wakes, 0);
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(Reading(), "22 °C");
}

TEST_F(WindowDeviceTrackingTest, ReportsOfSeveralDevicesReachTheTitleAndTheReading)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(Title(), "27 01 ");
    EXPECT_EQ(Reading(), "22 °C");
    system.Report(kKeyboard.identity, Bytes { 0x0A, 0x01 });
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(Title(), "0A 01 ");
    EXPECT_EQ(Reading(), "-7 °C");
    // The correction field is read at the next report.
    QTest::keyClicks(Editor(*form->SpinEdit1), QStringLiteral("5"));
    EXPECT_EQ(Reading(), "-7 °C");
    system.Report(kThermometer.identity, Bytes { 0x27, 0x01 });
    ASSERT_TRUE(WaitForReports(3));
    EXPECT_EQ(form->CorrectionValue(), 5);
    EXPECT_EQ(Reading(), "27 °C");
}

TEST_F(WindowDeviceTrackingTest, RebuildWhileAReportIsHandedOverShowsItAndKeepsEveryDevice)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    system.Report(kKeyboard.identity, Bytes { 0x11, 0x01 });
    ASSERT_TRUE(system.WaitForCounts(
        kKeyboard.identity, [](const Counts& counts) { return counts.reportsRead == 1; }));
    // The report is in hand and the event loop has not run it: the rebuild delivers it.
    form->hid->OnDeviceChange(form->hid.get());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(Title(), "11 01 ");
    EXPECT_EQ(Reading(), "0 °C");
    EXPECT_EQ(Lines(), (Texts { kThermometerText, kKeyboardText }));
    EXPECT_EQ(Dev, nullptr);
}

TEST_F(WindowDeviceTrackingTest, CloseWithTwoHeldDevicesShowsTheNoDeviceText)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    panelTexts.clear();
    Widget(*form)->close();
    EXPECT_EQ(form->hid, nullptr);
    EXPECT_EQ(panelTexts, (Texts { kNoDevice, kNoDevice }));
    EXPECT_EQ(Panel(), kNoDevice);
    EXPECT_EQ(Lines(), (Texts { kThermometerText, kKeyboardText }));
    EXPECT_EQ(system.Counts(kThermometer.identity).openChannels, 0);
    EXPECT_EQ(system.Counts(kKeyboard.identity).openChannels, 0);
}

TEST_F(WindowDeviceTrackingTest, CloseWhileReportsFlowDeliversNothingAfterIt)
{
    ASSERT_TRUE(system.Plug(kThermometer));
    ASSERT_TRUE(system.Plug(kKeyboard));
    Start();
    ReportFlood flood(system,
        { { kThermometer.identity, Bytes { 0x27, 0x01 } }, { kKeyboard.identity, Bytes { 0x0A, 0x01 } } });
    const bool flowed = WaitForReports(50);
    Widget(*form)->close();
    const int delivered = reports;
    RunWaitingEvents();
    flood.Stop();
    EXPECT_TRUE(flowed);
    EXPECT_EQ(reports, delivered);
    EXPECT_EQ(Panel(), kNoDevice);
    // The window goes with the devices it still holds; nothing reaches it afterwards.
    form.reset();
    RunWaitingEvents();
    EXPECT_EQ(reports, delivered);
}

} // namespace
