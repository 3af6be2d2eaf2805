// The program's window and the Linux backend against a real kernel: a uhid
// thermometer is plugged in, reports and is unplugged. Runs where /dev/uhid
// exists (as root, in the guest of scripts/kernel-runner); skipped elsewhere.
#include "app/Unit1.h"
#include "app/testing/qt/window_test.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/ui/list_box.h"
#include "tools/virtual_thermometer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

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

class KernelThermometer : public app::testing::WindowTest,
                          public testing::WithParamInterface<ThermometerCase> {
protected:
    KernelThermometer()
        : WindowTest(std::chrono::milliseconds(kWaitMilliseconds))
    {
    }

    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        Open(std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", "/dev"));
    }
};

TEST_P(KernelThermometer, PlugReportsAndUnplugReachTheWindow)
{
    const std::string name = std::string("Zentio ") + GetParam().name;
    const QString description = QString::fromStdString(name); // no serial: the device has no HID_UNIQ

    auto created = UhidDevice::Create(tools::VirtualThermometer(name, GetParam().numberedReports));
    ASSERT_TRUE(created) << created.Error().Describe();
    UhidDevice device = std::move(created).Value();

    ASSERT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: ") + description)) << Status().toStdString();
    // Held and open: from here each report is queued on the open node until its reader takes it.
    ASSERT_TRUE(WaitForHeld(1));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), description);

    ASSERT_TRUE(device.SendInput(GetParam().report).Ok());
    EXPECT_TRUE(WaitForReading(QStringLiteral("22 °C"))) << Reading().toStdString();
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));

    ASSERT_TRUE(device.Destroy().Ok());
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Удалено HID: ") + description)) << Status().toStdString();
    EXPECT_TRUE(WaitForHeld(0));
    // The last reading stays.
    EXPECT_EQ(Reading(), QStringLiteral("22 °C"));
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
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: ") + expected)) << Status().toStdString();
    ASSERT_TRUE(WaitForHeld(1));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), expected);
    ASSERT_TRUE(created.Value().Destroy().Ok());
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Удалено HID: ") + expected)) << Status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelThermometer,
    testing::Values(ThermometerCase { "virtual thermometer", false, { 0x27, 0x01, 0x00, 0x00 } },
        ThermometerCase { "numbered thermometer", true, { 0x01, 0x27, 0x01, 0x00, 0x00 } }),
    [](const auto& row) {
        return std::string(row.param.numberedReports ? "numbered_reports" : "no_report_ids");
    });

} // namespace
