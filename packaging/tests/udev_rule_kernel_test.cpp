// The udev rule applied by the real udev to real hidraw nodes, made through
// /dev/uhid. It copies the rule into /etc/udev/rules.d, so it runs only in a
// throwaway kernel-runner guest, whose root file system is discarded at power-off.
#include "packaging/tests/child_process.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/hid/linux/usb_gadget/kernel_test_gate.h"
#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <libudev.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using packaging::testing::CommandOutcome;
using packaging::testing::Launch;
using packaging::testing::RunCommand;
using packaging::testing::ToolEnvironment;
using platform::hid::uhid::UhidDescription;
using platform::hid::uhid::UhidDevice;

const fs::path kInstalledRule = "/etc/udev/rules.d/70-zentio-thermo.rules";

struct VirtualDeviceRow {
    const char* name;
    std::uint16_t bus;
    std::uint16_t vendor;
    std::uint16_t product;
    bool granted;
};

constexpr std::uint16_t kBusUsb = 0x03;
constexpr std::uint16_t kBusBluetooth = 0x05;

const VirtualDeviceRow kRows[] = {
    { "virtual thermometer 16C0:05DF on bus USB", kBusUsb, 0x16C0, 0x05DF, true },
    { "virtual device 1234:5678 on bus USB", kBusUsb, 0x1234, 0x5678, false },
    { "V-USB device 16C0:05DC on bus USB", kBusUsb, 0x16C0, 0x05DC, false },
    { "Bluetooth device 16C0:05DF", kBusBluetooth, 0x16C0, 0x05DF, false },
};

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevMonitor = std::unique_ptr<udev_monitor, decltype(&udev_monitor_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

// The device of a row, made through /dev/uhid; it goes with the object.
platform::Result<UhidDevice> CreateUhidDevice(const VirtualDeviceRow& row)
{
    UhidDescription description;
    description.name = row.name;
    description.phys = "packaging-test/input0";
    description.bus = row.bus;
    description.vendor = row.vendor;
    description.product = row.product;
    description.reportDescriptor = platform::hid::uhid::FourByteVendorDescriptor();
    return UhidDevice::Create(description);
}

// The hidraw node's sysfs path from the first "add" the kernel announces on
// the monitor (started before the device was made); empty after the timeout.
std::string WaitForHidrawAdd(udev_monitor* monitor, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd readable { udev_monitor_get_fd(monitor), POLLIN, 0 };
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return {};
        const UdevDevice device(udev_monitor_receive_device(monitor), &udev_device_unref);
        const char* action = device ? udev_device_get_action(device.get()) : nullptr;
        if (action != nullptr && std::strcmp(action, "add") == 0)
            return udev_device_get_syspath(device.get());
    }
}

struct UdevVerdict {
    std::string tags; // the tags this event set (CURRENT_TAGS=), e.g. ":seat:uaccess:"
    std::string output; // the whole run, for failure messages
    bool seatRuleRanUaccess = false;
    bool ruleFileComplained = false;
};

UdevVerdict RunUdevTest(const std::string& syspath)
{
    // Tags stick to a device node in udev's database, and the next device
    // reuses the node's number: start each device from an empty database.
    RunCommand(Launch { { "udevadm", "info", "--cleanup-db" }, ToolEnvironment(), {}, {} });
    const CommandOutcome run
        = RunCommand(Launch { { "udevadm", "test", "--action=add", syspath }, ToolEnvironment(), {}, {} });
    UdevVerdict verdict;
    verdict.output = run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("CURRENT_TAGS="))
            verdict.tags = line.substr(13);
        if (line.find("73-seat-late.rules:") != std::string::npos
            && line.find("RUN 'uaccess'") != std::string::npos)
            verdict.seatRuleRanUaccess = true;
        // udev names a rule file with a line number only to report on that line (a parse error, a failed
        // key).
        if (line.find("70-zentio-thermo.rules:") != std::string::npos)
            verdict.ruleFileComplained = true;
    }
    return verdict;
}

class UdevRuleInKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("KERNEL_RUNNER_GUEST") == nullptr) {
            GTEST_SKIP() << "installs the rule into /etc/udev/rules.d: runs only in a kernel-runner guest "
                            "(scripts/kernel-runner)";
        }
        ZENTIO_SKIP_WITHOUT_UHID();
        if (!packaging::testing::ToolAvailable("udevadm")) {
            if (std::getenv("ZENTIO_KERNEL_TESTS_REQUIRED") != nullptr)
                GTEST_FAIL() << "udevadm is missing where kernel tests were required (package udev)";
            GTEST_SKIP() << "udevadm is missing";
        }
        m_udev.reset(udev_new());
        ASSERT_TRUE(m_udev);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove(kInstalledRule, ignored);
    }

    // The rule comes from the build folder's copy (ZENTIO_UDEV_RULE, set by the
    // test's CMake entry): the guest shares the build folder, not the checkout.
    void InstallRule()
    {
        const char* rule = std::getenv("ZENTIO_UDEV_RULE");
        ASSERT_NE(rule, nullptr) << "ZENTIO_UDEV_RULE names no rule file: run the test through ctest";
        ASSERT_TRUE(fs::is_regular_file(rule)) << rule << " is missing or not a file";
        fs::create_directories(kInstalledRule.parent_path());
        fs::copy_file(rule, kInstalledRule, fs::copy_options::overwrite_existing);
    }

    // The kernel's hidraw events, received from here on; started before a
    // device is made, so that its "add" is not missed.
    [[nodiscard]] UdevMonitor HidrawMonitor() const
    {
        UdevMonitor monitor(udev_monitor_new_from_netlink(m_udev.get(), "kernel"), &udev_monitor_unref);
        EXPECT_TRUE(monitor) << "no udev monitor";
        if (monitor) {
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr);
            udev_monitor_enable_receiving(monitor.get());
        }
        return monitor;
    }

    // Makes the device, waits for its hidraw node, and runs udev's rules on it.
    UdevVerdict Judge(const VirtualDeviceRow& row)
    {
        const UdevMonitor monitor = HidrawMonitor();
        if (!monitor)
            return {};
        const auto device = CreateUhidDevice(row);
        EXPECT_TRUE(device) << (device ? "" : device.Error().Describe());
        if (!device)
            return {};
        const std::string syspath = WaitForHidrawAdd(monitor.get(), std::chrono::seconds(30));
        EXPECT_FALSE(syspath.empty()) << row.name << ": no hidraw node appeared";
        if (syspath.empty())
            return {};
        return RunUdevTest(syspath);
    }

    Udev m_udev { nullptr, &udev_unref };
};

TEST_F(UdevRuleInKernel, WithoutTheRuleTheThermometerStaysPrivate)
{
    // The contrast: the tag below comes from our file, not from the system's rules.
    const UdevVerdict verdict = Judge(kRows[0]);
    EXPECT_EQ(verdict.tags.find(":uaccess:"), std::string::npos) << verdict.output;
}

TEST_F(UdevRuleInKernel, TagsTheThermometerAndNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(InstallRule());
    for (const VirtualDeviceRow& row : kRows) {
        const UdevVerdict verdict = Judge(row);
        EXPECT_EQ(verdict.tags.find(":uaccess:") != std::string::npos, row.granted) << row.name << "\n"
                                                                                    << verdict.output;
        // The seat rules saw the tag and hand the node to the session's user.
        EXPECT_EQ(verdict.seatRuleRanUaccess, row.granted) << row.name;
        EXPECT_FALSE(verdict.ruleFileComplained) << row.name << "\n" << verdict.output;
    }
}

struct UsbDeviceRow {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t product;
    bool granted;
};

const UsbDeviceRow kUsbRows[] = {
    { "USB thermometer 16C0:05DF", 0x16C0, 0x05DF, true },
    { "USB device 1234:5678", 0x1234, 0x5678, false },
    { "V-USB device 16C0:05DC", 0x16C0, 0x05DC, false },
};

// The same rule on real USB devices: HID gadgets on the dummy USB controller,
// enumerated by the same kernel. Both the hidraw node and the USB device's own
// node (usbfs) are judged.
class UdevRuleInKernelOnUsb : public UdevRuleInKernel {
protected:
    void SetUp() override
    {
        UdevRuleInKernel::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ZENTIO_SKIP_WITHOUT_USB_GADGETS();
    }

    struct Verdicts {
        UdevVerdict hidraw;
        UdevVerdict usbDevice;
    };

    Verdicts JudgeUsb(const UsbDeviceRow& row)
    {
        const UdevMonitor monitor = HidrawMonitor();
        if (!monitor)
            return {};
        platform::hid::usb_gadget::UsbGadgetDescription description;
        description.vendor = row.vendor;
        description.product = row.product;
        description.productString = row.name;
        description.reportDescriptor = platform::hid::uhid::FourByteVendorDescriptor();
        description.reportLength = 4;
        auto gadget = platform::hid::usb_gadget::UsbGadgetDevice::Create(description);
        EXPECT_TRUE(gadget) << (gadget ? "" : gadget.Error().Describe());
        if (!gadget)
            return {};
        const std::string hidraw = WaitForHidrawAdd(monitor.get(), std::chrono::seconds(30));
        EXPECT_FALSE(hidraw.empty()) << row.name << ": no hidraw node appeared";
        if (hidraw.empty())
            return {};
        const UdevDevice node(udev_device_new_from_syspath(m_udev.get(), hidraw.c_str()), &udev_device_unref);
        udev_device* usb
            = node ? udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device") : nullptr;
        EXPECT_NE(usb, nullptr) << row.name << ": the hidraw node has no USB device above it";
        if (usb == nullptr)
            return {};
        const std::string usbPath = udev_device_get_syspath(usb);
        Verdicts verdicts { RunUdevTest(hidraw), RunUdevTest(usbPath) };
        return verdicts;
    }
};

TEST_F(UdevRuleInKernelOnUsb, TagsTheThermometersHidrawAndUsbDeviceNodesAndNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(InstallRule());
    for (const UsbDeviceRow& row : kUsbRows) {
        const Verdicts verdicts = JudgeUsb(row);
        EXPECT_EQ(verdicts.hidraw.tags.find(":uaccess:") != std::string::npos, row.granted)
            << row.name << " hidraw\n"
            << verdicts.hidraw.output;
        EXPECT_EQ(verdicts.usbDevice.tags.find(":uaccess:") != std::string::npos, row.granted)
            << row.name << " USB device\n"
            << verdicts.usbDevice.output;
        EXPECT_EQ(verdicts.hidraw.seatRuleRanUaccess, row.granted) << row.name;
        EXPECT_EQ(verdicts.usbDevice.seatRuleRanUaccess, row.granted) << row.name;
        EXPECT_FALSE(verdicts.hidraw.ruleFileComplained) << verdicts.hidraw.output;
        EXPECT_FALSE(verdicts.usbDevice.ruleFileComplained) << verdicts.usbDevice.output;
    }
}

} // namespace
