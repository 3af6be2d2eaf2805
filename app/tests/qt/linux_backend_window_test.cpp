// The window over the Linux backend, with a sysfs-like tree standing in for
// the kernel: what a device in sysfs and its node's reports become on screen.
#include "app/Unit1.h"
#include "app/testing/qt/window_test.h"
#include "platform/hid/linux/testing/sysfs_tree.h"
#include "platform/hid/linux/testing/tree_backend.h"
#include "platform/ui/list_box.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using platform::hid::hidraw::testing::SysfsTree;
using platform::hid::hidraw::testing::TreeBackend;
using platform::hid::hidraw::testing::TreeBackendProbe;
using platform::hid::hidraw::testing::TreeDevice;
using platform::hid::hidraw::testing::UsbStrings;
using platform::hid::uhid::NumberedFourByteVendorDescriptor;
using Bytes = std::vector<std::uint8_t>;

TreeDevice UsbThermometer(unsigned hidraw)
{
    TreeDevice device;
    device.hidraw = hidraw;
    device.usb = UsbStrings { "Zentio USB thermometer\n", "A1B2\n" };
    return device;
}

TreeDevice NumberedUhidThermometer(unsigned hidraw)
{
    TreeDevice device;
    device.hidraw = hidraw;
    device.hidName = "Zentio numbered thermometer";
    device.hidUniq = "";
    device.descriptor = NumberedFourByteVendorDescriptor();
    return device;
}

class LinuxBackendWindow : public app::testing::WindowTest {
protected:
    LinuxBackendWindow()
        : WindowTest(std::chrono::seconds(10))
    {
    }

    // The window as the application makes it, over the tree as it is now; its first scan runs in the main
    // loop.
    void Start() { Open(std::make_unique<TreeBackend>(tree.MakeBackend(), probe)); }

    SysfsTree tree;
    std::shared_ptr<TreeBackendProbe> probe = std::make_shared<TreeBackendProbe>();
};

TEST_F(LinuxBackendWindow, DevicesArriveReportAndGoThroughTheWindow)
{
    tree.Add(UsbThermometer(0));
    Start();
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Zentio USB thermometer (Serial=A1B2)")))
        << Status().toStdString();
    ASSERT_TRUE(WaitForHeld(1));

    // Without report IDs hidraw gives the four data bytes alone; the window shows them as data all the same.
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    EXPECT_TRUE(WaitForReading(QStringLiteral("27 01 00 00 "), QStringLiteral("22 °C")))
        << Title().toStdString() << " / " << Reading().toStdString();

    // A device that numbers its reports arrives; hidraw gives its ID first, which is not data.
    tree.Add(NumberedUhidThermometer(1));
    probe->NotifyChange();
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Zentio numbered thermometer")))
        << Status().toStdString();
    ASSERT_TRUE(WaitForHeld(2));
    ASSERT_EQ(tree.Send(1, Bytes { 0x01, 0x0A, 0x01 }), 1);
    EXPECT_TRUE(WaitForReading(QStringLiteral("0A 01 "), QStringLiteral("-7 °C")));

    // The USB thermometer goes; its removal is described from what was read while it was there.
    tree.Unplug(0);
    probe->NotifyChange();
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Удалено HID: Zentio USB thermometer (Serial=A1B2)")))
        << Status().toStdString();
    ASSERT_TRUE(WaitForHeld(1));
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(0)), QStringLiteral("Zentio numbered thermometer"));
    ASSERT_EQ(tree.Send(1, Bytes { 0x01, 0x27, 0x01, 0x00, 0x00 }), 1);
    EXPECT_TRUE(WaitForReading(QStringLiteral("27 01 00 00 "), QStringLiteral("22 °C")));
}

TEST_F(LinuxBackendWindow, ReportHandedOverDuringARebuildStillReachesTheWindow)
{
    tree.Add(UsbThermometer(0));
    Start();
    ASSERT_TRUE(WaitForHeld(1));

    // The reader has the report and hands it over; the main loop does not run it before the rebuild.
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    ASSERT_TRUE(probe->WaitForReportsRead(1));
    form->hidDeviceChange(nullptr);
    // The release inside the rebuild ran the hand-off: the texts are there before the loop runs again.
    EXPECT_EQ(QString::fromStdString(form->Caption()), QStringLiteral("27 01 00 00 "));
    EXPECT_EQ(Reading(), QStringLiteral("22 °C"));
    ASSERT_EQ(form->ListBox1->Count(), 1);

    // The device taken again reads on.
    ASSERT_EQ(tree.Send(0, Bytes { 0x28, 0x01, 0x00, 0x00 }), 1);
    EXPECT_TRUE(WaitForReading(QStringLiteral("28 01 00 00 "), QStringLiteral("23 °C")));
}

TEST_F(LinuxBackendWindow, UsbDeviceWithoutProductStringIsDescribedByItsNumbers)
{
    TreeDevice device = UsbThermometer(0);
    device.usb->product.reset();
    tree.Add(device);
    Start();
    EXPECT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Device VID=16C0 PID=05DF (Serial=A1B2)")))
        << Status().toStdString();
}

TEST_F(LinuxBackendWindow, NodeClosedToTheUserIsListedButNeverRead)
{
    tree.Add(UsbThermometer(0));
    tree.RefuseOpen(0, EACCES);
    Start();
    ASSERT_TRUE(WaitForStatus(QStringLiteral("Обнаружено HID: Zentio USB thermometer (Serial=A1B2)")))
        << Status().toStdString();
    ASSERT_TRUE(WaitForHeld(1));
    EXPECT_EQ(tree.OpenCount(0), 0);
    EXPECT_EQ(Reading(), QStringLiteral("0 °C"));
}

} // namespace
