// The program's window and the Linux backend against a real USB device: a HID
// gadget on the kernel's dummy USB controller, which usbhid binds like a
// plugged thermometer. Runs as root where dummy_hcd and configfs gadgets exist
// (in the guest of scripts/kernel-runner); skipped elsewhere.
#include "app/Unit1.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/hid/linux/usb_gadget/kernel_test_gate.h"
#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"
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
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace {

using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

using platform::hid::usb_gadget::UsbGadgetDescription;
using platform::hid::usb_gadget::UsbGadgetDevice;

// Bounds each wait for the kernel and the window under QEMU's emulation; a passing test never waits this
// long.
constexpr int kWaitMilliseconds = 30000;

class WindowOverLinux : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        form = std::make_unique<TForm1>(
            std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", DeviceFolder()),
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

    // Where the backend finds the device nodes.
    [[nodiscard]] virtual std::filesystem::path DeviceFolder() { return "/dev"; }

    [[nodiscard]] QString Status() const { return StatusPanel(*form->sb, 1)->text(); }
    [[nodiscard]] bool WaitForStatus(const QString& expected) const
    {
        return QTest::qWaitFor([&] { return Status() == expected; }, kWaitMilliseconds);
    }

    QTemporaryDir m_folder;
    std::unique_ptr<TForm1> form;
};

UsbGadgetDescription GadgetThermometer(std::string product, std::string serial)
{
    UsbGadgetDescription description;
    description.vendor = 0x16C0;
    description.product = 0x05DF;
    description.productString = std::move(product);
    description.serialNumber = std::move(serial);
    description.reportDescriptor = platform::hid::uhid::FourByteVendorDescriptor();
    description.reportLength = 4;
    return description;
}

class UsbThermometerInKernel : public WindowOverLinux {
protected:
    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_USB_GADGETS();
        WindowOverLinux::SetUp();
    }
};

TEST_F(UsbThermometerInKernel, PlugReportAndUnplugReachTheWindow)
{
    // The product and the serial come from the USB device's strings.
    const QString description = QStringLiteral("Zentio USB thermometer (Serial=0001)");
    auto created = UsbGadgetDevice::Create(GadgetThermometer("Zentio USB thermometer", "0001"));
    ASSERT_TRUE(created) << created.Error().Describe();
    UsbGadgetDevice gadget = std::move(created).Value();

    ASSERT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: ") + description)) << Status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 1; }, kWaitMilliseconds));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), description);

    const std::uint8_t report[] = { 0x27, 0x01, 0x00, 0x00 };
    ASSERT_TRUE(gadget.SendInput(report).Ok());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Label(*form->tem)->text() == QStringLiteral("22 °C"); }, kWaitMilliseconds))
        << Label(*form->tem)->text().toStdString();
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));

    ASSERT_TRUE(gadget.Unplug().Ok());
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Удалено HID: ") + description)) << Status().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 0; }, kWaitMilliseconds));
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("22 °C"));
}

struct SerialRow {
    const char* name;
    const char* serial;
    const char* suffix; // what the window appends to the product text

    friend void PrintTo(const SerialRow& row, std::ostream* out) { *out << row.name; }
};

class UsbSerialInKernel : public UsbThermometerInKernel, public testing::WithParamInterface<SerialRow> { };

// String 0 of a gadget with English strings is the one language code 0x0409,
// read through the device's usbfs node: a serial that repeats it gives no suffix.
TEST_P(UsbSerialInKernel, SerialStandsAgainstStringZero)
{
    const QString arrival
        = QStringLiteral("Обнаружено HID: Zentio serial check") + QString::fromUtf8(GetParam().suffix);
    auto created = UsbGadgetDevice::Create(GadgetThermometer("Zentio serial check", GetParam().serial));
    ASSERT_TRUE(created) << created.Error().Describe();
    UsbGadgetDevice gadget = std::move(created).Value();
    EXPECT_TRUE(WaitForStatus(arrival)) << Status().toStdString();
    ASSERT_TRUE(gadget.Unplug().Ok());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 0; }, kWaitMilliseconds));
}

INSTANTIATE_TEST_SUITE_P(Kernel, UsbSerialInKernel,
    testing::Values(SerialRow { "repeats_string_zero", "\u0409", "" },
        SerialRow { "starts_with_string_zero",
            "\u0409"
            "7",
            "" },
        SerialRow { "differs_from_string_zero", "\u0408", " (Serial=\u0408)" },
        SerialRow { "plain_serial", "A1", " (Serial=A1)" }),
    [](const auto& row) { return std::string(row.param.name); });

// A device folder with the hidraw nodes but without bus/usb: the USB device's
// node cannot be had, as where a user may not open it. The serial then stands
// as the device gives it, even one that repeats string 0.
class UsbSerialWithoutUsbfs : public UsbThermometerInKernel {
protected:
    std::filesystem::path DeviceFolder() override
    {
        std::filesystem::path folder = m_nodes.path().toStdString();
        // The nodes to come: each link leads nowhere until the kernel makes its node.
        for (int number = 0; number < 64; ++number) {
            const std::string name = "hidraw" + std::to_string(number);
            std::filesystem::create_symlink(std::filesystem::path("/dev") / name, folder / name);
        }
        return folder;
    }
    QTemporaryDir m_nodes;
};

TEST_F(UsbSerialWithoutUsbfs, SerialStandsWhereStringZeroCannotBeHad)
{
    auto created = UsbGadgetDevice::Create(GadgetThermometer("Zentio serial check", "\u0409"));
    ASSERT_TRUE(created) << created.Error().Describe();
    UsbGadgetDevice gadget = std::move(created).Value();
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Zentio serial check (Serial=\u0409)")))
        << Status().toStdString();
    ASSERT_TRUE(gadget.Unplug().Ok());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 0; }, kWaitMilliseconds));
}

class UhidSerialInKernel : public WindowOverLinux {
protected:
    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        WindowOverLinux::SetUp();
    }
};

// A device with no USB device above it has no string 0 to be had: its serial
// stands as it is, even one that looks like a language list.
TEST_F(UhidSerialInKernel, SerialStandsWhereStringZeroCannotBeHad)
{
    platform::hid::uhid::UhidDescription description = tools::VirtualThermometer("Zentio uhid serial check");
    description.uniq = "\u0409";
    auto created = platform::hid::uhid::UhidDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();
    platform::hid::uhid::UhidDevice device = std::move(created).Value();
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Zentio uhid serial check (Serial=\u0409)")))
        << Status().toStdString();
    ASSERT_TRUE(device.Destroy().Ok());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ListBox1->Count() == 0; }, kWaitMilliseconds));
}

} // namespace
