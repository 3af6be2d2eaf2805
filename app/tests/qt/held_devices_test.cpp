#include "app/Unit1.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/hid/testing/qt/run_events.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"
#include "thermo/device_tracking.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

using platform::hid::testing::InProcessHid;
using platform::hid::testing::RunEventsUntil;
using platform::hid::testing::RunWaitingEvents;
using platform::hid::testing::TestDevice;

// The window over an in-process HID system with two thermometers plugged in,
// after the first scan has checked both out and their readers wait for reports.
class HeldDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_hid.Plug(Thermometer("first", "0001")));
        ASSERT_TRUE(m_hid.Plug(Thermometer("second", "0002")));
        form = std::make_unique<TForm1>(
            m_hid.MakeBackend(), (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
        form->DoCreate();
        form->Show();
        // What the application does right before its event loop.
        platform::loop::EnterMainLoop();
        ASSERT_TRUE(RunEventsUntil([this] { return form->EntryCount() == 2; }));
        for (const char* identity : { "first", "second" })
            ASSERT_TRUE(
                m_hid.WaitForCounts(identity, [](const auto& counts) { return counts.blockedReads == 1; }));
    }

    void TearDown() override
    {
        form.reset();
        Ini.reset();
    }

    static TestDevice Thermometer(const char* identity, const char* serial)
    {
        TestDevice device;
        device.identity = identity;
        device.vendor = 0x16C0;
        device.product = 0x05DF;
        device.productString = "Thermometer";
        device.serialNumber = serial;
        device.inputReportLength = 5;
        return device;
    }

    QString ConnectionText() const { return StatusPanel(*form->sb, 1)->text(); }

    QTemporaryDir m_folder;
    InProcessHid m_hid;
    std::unique_ptr<TForm1> form;
};

TEST_F(HeldDevicesTest, ReportsOfEitherThermometerReachTheTitleAndTheReading)
{
    const std::uint8_t first[] = { 0x27, 0x01, 0x00, 0x00 };
    ASSERT_EQ(m_hid.Report("first", first), 1);
    ASSERT_TRUE(RunEventsUntil([this] { return Label(*form->tem)->text() == QStringLiteral("22 °C"); }));
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));

    const std::uint8_t second[] = { 0x0A, 0x01, 0x00, 0x00 };
    ASSERT_EQ(m_hid.Report("second", second), 1);
    ASSERT_TRUE(RunEventsUntil([this] { return Label(*form->tem)->text() == QStringLiteral("-7 °C"); }));
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("0A 01 00 00 "));
}

TEST_F(HeldDevicesTest, CloseUnplugsBothHeldDevicesAndReadsNoMore)
{
    int agreed = 0;
    form->OnCloseAgreed = [&agreed] { ++agreed; };
    EXPECT_NE(ConnectionText(), QString::fromUtf8(thermo::kNoDeviceText));

    Widget(*form)->close();
    EXPECT_EQ(agreed, 1);
    EXPECT_EQ(form->hid, nullptr);
    EXPECT_EQ(Ini, nullptr);
    EXPECT_EQ(ConnectionText(), QString::fromUtf8(thermo::kNoDeviceText));
    for (const char* identity : { "first", "second" }) {
        EXPECT_EQ(m_hid.Counts(identity).openChannels, 0) << identity;
        EXPECT_EQ(m_hid.Counts(identity).blockedReads, 0) << identity;
    }
    EXPECT_EQ(form->EntryCount(), 2) << "the held devices stay attached to the list until the window goes";

    // Nothing is read after the close, so nothing changes the window.
    const std::uint8_t report[] = { 0x27, 0x01, 0x00, 0x00 };
    EXPECT_EQ(m_hid.Report("first", report), 0);
    RunWaitingEvents();
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("0 °C"));
    EXPECT_EQ(ConnectionText(), QString::fromUtf8(thermo::kNoDeviceText));
}

TEST_F(HeldDevicesTest, WindowDestroyedWithoutACloseReleasesTheControllerFirst)
{
    form.reset();
    for (const char* identity : { "first", "second" })
        EXPECT_EQ(m_hid.Counts(identity).openChannels, 0) << identity;
}

} // namespace
