// The program's window and the Linux backend against a real kernel: a uhid
// thermometer is plugged in, reports and is unplugged. Runs where /dev/uhid
// exists (as root, in the guest of scripts/kernel-runner); skipped elsewhere.
#include "app/Unit1.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"
#include "tools/virtual_thermometer.h"

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

using platform::hid::uhid::UhidDevice;

// Bounds each wait for the kernel and the window under QEMU's emulation; a passing test never waits this
// long.
constexpr int kWaitMilliseconds = 30000;

struct ThermometerCase {
    const char* name;
    bool numberedReports;
    std::vector<std::uint8_t> report; // as the device sends it

    friend void PrintTo(const ThermometerCase& row, std::ostream* out) { *out << row.name; }
};

class KernelThermometer : public testing::TestWithParam<ThermometerCase> {
protected:
    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        ASSERT_TRUE(m_folder.isValid());
        form = std::make_unique<TForm1>(std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", "/dev"),
            (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
        form->DoCreate();
        form->Show();
        platform::loop::EnterMainLoop();
    }

    void TearDown() override
    {
        form.reset();
        Ini.reset();
    }

    [[nodiscard]] QString Status() const { return StatusPanel(*form->sb, 1)->text(); }

    QTemporaryDir m_folder;
    std::unique_ptr<TForm1> form;
};

TEST_P(KernelThermometer, PlugReportsAndUnplugReachTheWindow)
{
    const std::string name = std::string("Zentio ") + GetParam().name;
    const QString description = QString::fromStdString(name); // no serial: the device has no HID_UNIQ

    auto created = UhidDevice::Create(tools::VirtualThermometer(name, GetParam().numberedReports));
    ASSERT_TRUE(created) << created.Error().Describe();
    UhidDevice device = std::move(created).Value();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Status() == QStringLiteral("Обнаружено HID: ") + description; }, kWaitMilliseconds))
        << Status().toStdString();
    // Held and open: from here each report is queued on the open node until its reader takes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 1; }, kWaitMilliseconds));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), description);

    ASSERT_TRUE(device.SendInput(GetParam().report).Ok());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Label(*form->tem)->text() == QStringLiteral("22 °C"); }, kWaitMilliseconds))
        << Label(*form->tem)->text().toStdString();
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));

    ASSERT_TRUE(device.Destroy().Ok());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Status() == QStringLiteral("Удалено HID: ") + description; }, kWaitMilliseconds))
        << Status().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 0; }, kWaitMilliseconds));
    // The last reading stays.
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("22 °C"));
}

// uhid lets any process name its device, newlines included; the kernel writes
// that name into the uevent file as it stands. The status line still carries
// the device's own serial.
TEST_F(KernelThermometer, NameThatForgesASerialShowsTheDevicesOwn)
{
    const std::string name = "evil\nHID_UNIQ=forged-serial";
    auto description = tools::VirtualThermometer(name, false);
    description.uniq = "0001";
    auto created = UhidDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();

    const QString expected = QString::fromStdString(name) + QStringLiteral(" (Serial=0001)");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Status() == QStringLiteral("Обнаружено HID: ") + expected; }, kWaitMilliseconds))
        << Status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 1; }, kWaitMilliseconds));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), expected);
    ASSERT_TRUE(created.Value().Destroy().Ok());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Status() == QStringLiteral("Удалено HID: ") + expected; }, kWaitMilliseconds))
        << Status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelThermometer,
    testing::Values(ThermometerCase { "virtual thermometer", false, { 0x27, 0x01, 0x00, 0x00 } },
        ThermometerCase { "numbered thermometer", true, { 0x01, 0x27, 0x01, 0x00, 0x00 } }),
    [](const auto& row) {
        return std::string(row.param.numberedReports ? "numbered_reports" : "no_report_ids");
    });

} // namespace
