// The program's window and the Linux backend against a real USB device: a HID
// gadget on the kernel's dummy USB controller, which usbhid binds like a
// plugged thermometer. Runs as root where dummy_hcd and configfs gadgets exist
// (in the guest of scripts/kernel-runner); skipped elsewhere.
#include "app/Unit1.h"
#include "app/testing/qt/window_test.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/hid/linux/usb_gadget/kernel_test_gate.h"
#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"
#include "platform/ui/list_box.h"
#include "tools/virtual_thermometer.h"

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace {

using platform::hid::usb_gadget::UsbGadgetDescription;
using platform::hid::usb_gadget::UsbGadgetDevice;

// Bounds each wait for the kernel and the window under QEMU's emulation; a passing test never waits this
// long.
constexpr int kWaitMilliseconds = 30000;

class WindowOverLinux : public app::testing::WindowTest {
protected:
    WindowOverLinux()
        : WindowTest(std::chrono::milliseconds(kWaitMilliseconds))
    {
    }

    void SetUp() override
    {
        Open(std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", DeviceFolder()));
    }

    // Where the backend finds the device nodes.
    [[nodiscard]] virtual std::filesystem::path DeviceFolder() { return "/dev"; }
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
    ASSERT_TRUE(WaitForHeld(1));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), description);

    const std::uint8_t report[] = { 0x27, 0x01, 0x00, 0x00 };
    ASSERT_TRUE(gadget.SendInput(report).Ok());
    EXPECT_TRUE(WaitForReading(QStringLiteral("22 °C"))) << Reading().toStdString();
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));

    ASSERT_TRUE(gadget.Unplug().Ok());
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Удалено HID: ") + description)) << Status().toStdString();
    EXPECT_TRUE(WaitForHeld(0));
    EXPECT_EQ(Reading(), QStringLiteral("22 °C"));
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
    EXPECT_TRUE(WaitForHeld(0));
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
        std::filesystem::path nodes = m_nodes.path().toStdString();
        // The nodes to come: each link leads nowhere until the kernel makes its node.
        for (int number = 0; number < 64; ++number) {
            const std::string name = "hidraw" + std::to_string(number);
            std::filesystem::create_symlink(std::filesystem::path("/dev") / name, nodes / name);
        }
        return nodes;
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
    EXPECT_TRUE(WaitForHeld(0));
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
    EXPECT_TRUE(WaitForHeld(0));
}

} // namespace
