#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/testing/next_scan.h"
#include "platform/hid/linux/testing/sysfs_tree.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::Status;
using platform::hid::Access;
using platform::hid::DeviceChannel;
using platform::hid::FoundDevice;
using platform::hid::ReadOutcome;
using platform::hid::ReadResult;
using platform::hid::hidraw::LinuxBackend;
using platform::hid::hidraw::testing::ChangeNotifications;
using platform::hid::hidraw::testing::SysfsTree;
using platform::hid::hidraw::testing::TreeDevice;
using platform::hid::hidraw::testing::UsbStrings;
using platform::hid::uhid::NumberedFourByteVendorDescriptor;
using Bytes = std::vector<std::uint8_t>;

TreeDevice UsbVendorDevice(unsigned hidraw)
{
    TreeDevice device;
    device.hidraw = hidraw;
    device.usb = UsbStrings { "Zentio USB thermometer\n", "A1B2\n" };
    return device;
}

TreeDevice UhidVendorDevice(unsigned hidraw)
{
    TreeDevice device;
    device.hidraw = hidraw;
    return device;
}

std::unique_ptr<DeviceChannel> OpenOrFail(LinuxBackend& backend, const FoundDevice& device, Access access)
{
    auto opened = backend.Open(device, access);
    if (!opened) {
        ADD_FAILURE() << opened.Error().Describe();
        return nullptr;
    }
    return std::move(opened).Value();
}

// Reads one report into a buffer of the device's input report length.
std::pair<ReadResult, Bytes> Read(DeviceChannel& channel, std::size_t bufferSize)
{
    Bytes buffer(bufferSize, 0xEE);
    const ReadResult result = channel.ReadReport(buffer);
    buffer.resize(result.outcome == ReadOutcome::Report ? result.size : 0);
    return { result, buffer };
}

TEST(LinuxBackendFinding, UsbDeviceIsDescribedByItsUsbParent)
{
    SysfsTree tree;
    const std::string identity = tree.Add(UsbVendorDevice(0));
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].identity, identity);
    EXPECT_EQ(identity, "0003:16C0:05DF.0001");
    EXPECT_EQ(found[0].location, tree.Node(0).string());
    EXPECT_EQ(found[0].vendor, 0x16C0);
    EXPECT_EQ(found[0].product, 0x05DF);
    EXPECT_EQ(found[0].inputReportLength, 5);
    EXPECT_FALSE(found[0].numberedReports);

    const auto channel = OpenOrFail(*backend, found[0], Access::ReadWrite);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->Granted(), Access::ReadWrite);
    // The USB strings, not HID_NAME and HID_UNIQ, and without sysfs's newline.
    EXPECT_EQ(channel->ProductString(), "Zentio USB thermometer");
    EXPECT_EQ(channel->SerialNumberString(), "A1B2");
    EXPECT_FALSE(backend->ReadsIndexedStrings());
    EXPECT_EQ(channel->IndexedString(0), std::nullopt);
}

// Where a device sits: a USB device by its interface above the HID device
// and by its port path, one without a USB parent by its HID device alone.
TEST(LinuxBackendFinding, DevicePathIsTheUsbInterfaceOrTheHidDevice)
{
    SysfsTree tree;
    tree.Add(UsbVendorDevice(0));
    tree.Add(UhidVendorDevice(1));
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].devicePath, std::filesystem::canonical(tree.UsbDirectory(0) / "1-1:1.0").string());
    EXPECT_EQ(found[0].portPath, "1-1");
    EXPECT_EQ(found[1].devicePath, std::filesystem::canonical(tree.HidDirectory(1)).string());
    EXPECT_EQ(found[1].portPath, "");
}

TEST(LinuxBackendFinding, DeviceWithoutUsbParentIsDescribedByHidNameAndUniq)
{
    SysfsTree tree;
    TreeDevice bluetooth = UhidVendorDevice(0);
    bluetooth.hidId = "0005:0000046D:0000B01A";
    bluetooth.hidName = "BT Keyboard";
    bluetooth.hidUniq = "aa:bb:cc:dd:ee:ff";
    tree.Add(bluetooth);
    tree.Add(UhidVendorDevice(1)); // bus 0003 below uhid: no USB parent all the same
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].vendor, 0x046D);
    EXPECT_EQ(found[0].product, 0xB01A);
    const auto keyboard = OpenOrFail(*backend, found[0], Access::ReadWrite);
    const auto vendorDevice = OpenOrFail(*backend, found[1], Access::ReadWrite);
    ASSERT_TRUE(keyboard && vendorDevice);
    EXPECT_EQ(keyboard->ProductString(), "BT Keyboard");
    EXPECT_EQ(keyboard->SerialNumberString(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(vendorDevice->ProductString(), "Zentio virtual thermometer");
    EXPECT_EQ(vendorDevice->SerialNumberString(), "0001");
}

// Texts of a device without a USB parent that hold lines of their own, and
// what the backend makes of them: never a key taken from another text.
struct HostileTextCase {
    const char* name;
    std::string hidName;
    std::string hidPhys;
    std::string hidUniq;
    std::optional<std::string> product;
    std::optional<std::string> serial;

    friend void PrintTo(const HostileTextCase& row, std::ostream* out) { *out << row.name; }
};

class HostileDeviceText : public testing::TestWithParam<HostileTextCase> { };

TEST_P(HostileDeviceText, CannotForgeAnotherKey)
{
    SysfsTree tree;
    TreeDevice device = UhidVendorDevice(0);
    device.hidName = GetParam().hidName;
    device.hidPhys = GetParam().hidPhys;
    device.hidUniq = GetParam().hidUniq;
    tree.Add(device);
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].vendor, 0x16C0);
    EXPECT_EQ(found[0].product, 0x05DF);
    for (const Access access : { Access::ReadWrite, Access::None }) {
        const auto channel = OpenOrFail(*backend, found[0], access);
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->ProductString(), GetParam().product);
        EXPECT_EQ(channel->SerialNumberString(), GetParam().serial);
    }
}

const std::string kPhys = "usb-0000:00:14.0-1/input0";

INSTANTIATE_TEST_SUITE_P(Table, HostileDeviceText,
    testing::Values(HostileTextCase { "name_forges_a_serial", "evil\nHID_UNIQ=forged-serial", kPhys, "0001",
                        "evil\nHID_UNIQ=forged-serial", "0001" },
        HostileTextCase { "name_forges_an_id", "evil\nHID_ID=0003:00001234:00005678", kPhys, "0001",
            "evil\nHID_ID=0003:00001234:00005678", "0001" },
        HostileTextCase { "name_forges_a_serial_where_the_device_has_none", "evil\nHID_UNIQ=forged-serial",
            kPhys, "", "evil\nHID_UNIQ=forged-serial", "" },
        // From here the file allows another reading of the uniq (the forged line and the real one as one
        // uniq of two lines): no serial rather than a forged one. The open node tells the real one.
        HostileTextCase {
            "phys_forges_a_serial", "Zentio", "p\nHID_UNIQ=forged-serial", "0001", "Zentio", std::nullopt },
        HostileTextCase {
            "uniq_holds_key_lines", "Zentio", "p\nHID_UNIQ=x", "u\nHID_UNIQ=y", "Zentio", std::nullopt },
        HostileTextCase { "name_forges_every_key", "e\nHID_PHYS=p\nHID_UNIQ=forged\nMODALIAS=x", kPhys,
            "0001", std::nullopt, std::nullopt },
        HostileTextCase { "control_characters_and_invalid_utf8", "\x01\x1B[2J\r\t\xFF", kPhys, "\x7F",
            "\x01\x1B[2J\r\t\xEF\xBF\xBD", "\x7F" },
        // Longer than the kernel's own uevent files can be: not read whole, so not known.
        HostileTextCase { "name_longer_than_a_uevent_file", std::string(5000, 'N'), kPhys, "0001",
            std::nullopt, std::nullopt }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinuxBackendFinding, DevicesComeInHidrawNumberOrder)
{
    SysfsTree tree;
    const std::string ten = tree.Add(UhidVendorDevice(10));
    const std::string two = tree.Add(UsbVendorDevice(2));
    const std::string one = tree.Add(UhidVendorDevice(1));
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].identity, one);
    EXPECT_EQ(found[1].identity, two);
    EXPECT_EQ(found[2].identity, ten);
}

TEST(LinuxBackendFinding, NoHidrawClassYetMeansNoDevicesButSupportAllTheSame)
{
    SysfsTree tree;
    fs::remove_all(tree.SysfsRoot() / "class" / "hidraw");
    auto backend = tree.MakeBackend();
    EXPECT_TRUE(backend->Available());
    EXPECT_TRUE(backend->Enumerate().empty());
}

TEST(LinuxBackendFinding, NumberedDeviceKeepsItsReportIdAndLength)
{
    SysfsTree tree;
    TreeDevice numbered = UhidVendorDevice(0);
    numbered.descriptor = NumberedFourByteVendorDescriptor();
    tree.Add(numbered);
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].numberedReports);
    EXPECT_EQ(found[0].inputReportLength, 5);
}

TEST(LinuxBackendFinding, DeviceThatDeclaresNoInputReportHasNoneToRead)
{
    const Bytes outputOnly
        = { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x09, 0x01, 0x91, 0x02, 0xC0 };
    for (const Bytes& descriptor : { Bytes {}, outputOnly }) {
        SysfsTree tree;
        TreeDevice device = UhidVendorDevice(0);
        device.descriptor = descriptor;
        tree.Add(device);
        const std::vector<FoundDevice> found = tree.MakeBackend()->Enumerate();
        ASSERT_EQ(found.size(), 1u) << descriptor.size() << " descriptor bytes";
        EXPECT_EQ(found[0].inputReportLength, 0) << descriptor.size() << " descriptor bytes";
    }
}

// A change to the tree of one healthy thermometer (hidraw3) next to a second one (hidraw5).
struct LeftOutCase {
    const char* name;
    std::function<void(SysfsTree&)> spoil;

    friend void PrintTo(const LeftOutCase& row, std::ostream* out) { *out << row.name; }
};

class DeviceThatCannotBeRead : public testing::TestWithParam<LeftOutCase> { };

TEST_P(DeviceThatCannotBeRead, IsLeftOutWhileTheOthersStay)
{
    SysfsTree tree;
    tree.Add(UsbVendorDevice(3));
    const std::string healthy = tree.Add(UhidVendorDevice(5));
    GetParam().spoil(tree);
    auto backend = tree.MakeBackend();

    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].identity, healthy);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceThatCannotBeRead,
    testing::Values(LeftOutCase { "node_missing", [](SysfsTree& tree) { fs::remove(tree.Node(3)); } },
        LeftOutCase {
            "uevent_missing", [](SysfsTree& tree) { fs::remove(tree.HidDirectory(3) / "uevent"); } },
        LeftOutCase { "uevent_without_hid_id",
            [](SysfsTree& tree) {
                tree.WriteFile(tree.HidDirectory(3) / "uevent", "HID_NAME=x\nHID_UNIQ=\n");
            } },
        LeftOutCase { "hid_id_garbled",
            [](SysfsTree& tree) { tree.WriteFile(tree.HidDirectory(3) / "uevent", "HID_ID=0003:16C0\n"); } },
        LeftOutCase { "vendor_wider_than_16_bits",
            [](SysfsTree& tree) {
                tree.WriteFile(tree.HidDirectory(3) / "uevent", "HID_ID=0003:00012345:000005DF\n");
            } },
        LeftOutCase { "report_descriptor_missing",
            [](SysfsTree& tree) { fs::remove(tree.HidDirectory(3) / "report_descriptor"); } },
        LeftOutCase { "report_descriptor_truncated",
            [](SysfsTree& tree) { tree.WriteFile(tree.HidDirectory(3) / "report_descriptor", "\x06\x00"); } },
        LeftOutCase { "report_descriptor_longer_than_the_kernel_allows",
            [](SysfsTree& tree) {
                tree.WriteFile(tree.HidDirectory(3) / "report_descriptor", std::string(4097, '\xA1'));
            } },
        LeftOutCase { "report_descriptor_unreadable",
            [](SysfsTree& tree) {
                fs::remove(tree.HidDirectory(3) / "report_descriptor");
                fs::create_directory(tree.HidDirectory(3) / "report_descriptor");
            } },
        LeftOutCase { "device_link_dangling", [](SysfsTree& tree) { fs::remove_all(tree.HidDirectory(3)); } },
        LeftOutCase { "not_a_hidraw_name",
            [](SysfsTree& tree) {
                fs::rename(tree.SysfsRoot() / "class" / "hidraw" / "hidraw3",
                    tree.SysfsRoot() / "class" / "hidraw" / "hidrawX");
            } }),
    [](const auto& row) { return std::string(row.param.name); });

// Odd contents of a USB device's product file, and the product text they give.
struct OddProductCase {
    const char* name;
    std::optional<std::string> file; // nullopt: no product file
    std::string product;

    friend void PrintTo(const OddProductCase& row, std::ostream* out)
    {
        *out << row.name << " (file " << ::testing::PrintToString(row.file) << ", product "
             << ::testing::PrintToString(row.product) << ")";
    }
};

class OddProductAttribute : public testing::TestWithParam<OddProductCase> { };

TEST_P(OddProductAttribute, GivesADefinedText)
{
    SysfsTree tree;
    TreeDevice device = UsbVendorDevice(0);
    device.usb->product = GetParam().file;
    tree.Add(device);
    auto backend = tree.MakeBackend();
    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    const auto channel = OpenOrFail(*backend, found[0], Access::ReadWrite);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->ProductString(), GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(Table, OddProductAttribute,
    testing::Values(
        // A USB device without a product string has no product file: the text is empty, the
        // description then falls back to the numbers.
        OddProductCase { "missing", std::nullopt, "" }, OddProductCase { "empty", "", "" },
        OddProductCase { "only_newline", "\n", "" },
        OddProductCase { "binary_cut_at_nul", "Zentio\0\x01\x02\xFF"s, "Zentio" },
        OddProductCase { "invalid_utf8_replaced", "Temp\xFF\n", "Temp\xEF\xBF\xBD" },
        // Longer than a sysfs page can be: the first page is the text.
        OddProductCase { "very_long", std::string(100000, 'Z') + "\n", std::string(4096, 'Z') }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinuxBackendFinding, OddHidNameAndUniqGiveDefinedTexts)
{
    SysfsTree tree;
    tree.Add(UhidVendorDevice(0));
    tree.WriteFile(tree.HidDirectory(0) / "uevent", "HID_ID=0003:000016C0:000005DF\nHID_NAME=Gr\xFC\xDF\n");
    auto backend = tree.MakeBackend();
    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);
    const auto channel = OpenOrFail(*backend, found[0], Access::ReadWrite);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->ProductString(), "Gr\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(channel->SerialNumberString(), ""); // no HID_UNIQ line at all
}

struct OpenRefusalCase {
    const char* name;
    int error;
    bool listedWithoutAccess; // otherwise it cannot be opened either way

    friend void PrintTo(const OpenRefusalCase& row, std::ostream* out)
    {
        *out << row.name << " (error " << ::testing::PrintToString(row.error) << ", listedWithoutAccess "
             << ::testing::PrintToString(row.listedWithoutAccess) << ")";
    }
};

class NodeThatRefusesToOpen : public testing::TestWithParam<OpenRefusalCase> { };

TEST_P(NodeThatRefusesToOpen, IsOpenedWithoutAccessOrNotAtAll)
{
    SysfsTree tree;
    tree.Add(UsbVendorDevice(0));
    tree.RefuseOpen(0, GetParam().error);
    auto backend = tree.MakeBackend();
    const std::vector<FoundDevice> found = backend->Enumerate();
    ASSERT_EQ(found.size(), 1u);

    const auto readWrite = backend->Open(found[0], Access::ReadWrite);
    ASSERT_FALSE(readWrite);
    EXPECT_EQ(readWrite.Error().code, GetParam().error);

    auto withoutAccess = backend->Open(found[0], Access::None);
    ASSERT_EQ(withoutAccess.HasValue(), GetParam().listedWithoutAccess);
    if (withoutAccess) {
        DeviceChannel& channel = *withoutAccess.Value();
        EXPECT_EQ(channel.Granted(), Access::None);
        EXPECT_EQ(channel.ProductString(), "Zentio USB thermometer");
        EXPECT_EQ(channel.SerialNumberString(), "A1B2");
        Bytes buffer(5);
        EXPECT_EQ(channel.ReadReport(buffer).outcome, ReadOutcome::Failed);
    } else {
        EXPECT_EQ(withoutAccess.Error().code, GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NodeThatRefusesToOpen,
    testing::Values(OpenRefusalCase { "no_permission", EACCES, true },
        OpenRefusalCase { "not_permitted", EPERM, true },
        OpenRefusalCase { "read_only_file_system", EROFS, true },
        OpenRefusalCase { "node_missing", ENOENT, false }, OpenRefusalCase { "device_gone", ENODEV, false },
        OpenRefusalCase { "no_such_device_or_address", ENXIO, false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinuxBackendOpening, ReusedNodeNameDoesNotOpenTheNewDevice)
{
    SysfsTree tree;
    tree.Add(UhidVendorDevice(0));
    auto backend = tree.MakeBackend();
    const std::vector<FoundDevice> before = backend->Enumerate();
    ASSERT_EQ(before.size(), 1u);

    // The device goes and the next one gets the same node, as the kernel does it.
    tree.Unplug(0);
    const std::string successor = tree.Add(UhidVendorDevice(0));
    ASSERT_NE(successor, before[0].identity);

    for (const Access access : { Access::ReadWrite, Access::None }) {
        const auto opened = backend->Open(before[0], access);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error().code, ENODEV);
    }
    const std::vector<FoundDevice> after = backend->Enumerate();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].identity, successor);
}

TEST(LinuxBackendOpening, InputBufferRequestsSucceedWithoutEffect)
{
    SysfsTree tree;
    tree.Add(UsbVendorDevice(0));
    auto backend = tree.MakeBackend();
    const auto channel = OpenOrFail(*backend, backend->Enumerate().at(0), Access::ReadWrite);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->SetInputBufferCount(128).Ok());
}

// Reads: what the device sends and what ReadReport gives, in a buffer of the found length.
struct ReportCase {
    const char* name;
    bool numbered;
    Bytes sent;
    std::size_t bufferSize; // 0: the device's input report length
    Bytes delivered;

    friend void PrintTo(const ReportCase& row, std::ostream* out)
    {
        *out << row.name << " (numbered " << ::testing::PrintToString(row.numbered) << ", bufferSize "
             << ::testing::PrintToString(row.bufferSize) << ")";
    }
};

class ReportThroughTheChannel : public testing::TestWithParam<ReportCase> { };

TEST_P(ReportThroughTheChannel, ArrivesWithItsReportIdFirst)
{
    SysfsTree tree;
    TreeDevice device = UhidVendorDevice(0);
    if (GetParam().numbered)
        device.descriptor = NumberedFourByteVendorDescriptor();
    tree.Add(device);
    auto backend = tree.MakeBackend();
    const FoundDevice found = backend->Enumerate().at(0);
    const auto channel = OpenOrFail(*backend, found, Access::ReadWrite);
    ASSERT_TRUE(channel);

    ASSERT_EQ(tree.Send(0, GetParam().sent), 1);
    const auto [result, bytes]
        = Read(*channel, GetParam().bufferSize != 0 ? GetParam().bufferSize : found.inputReportLength);
    ASSERT_EQ(result.outcome, ReadOutcome::Report);
    EXPECT_EQ(bytes, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportThroughTheChannel,
    testing::Values(ReportCase { "unnumbered_gets_a_zero_in_front", false, { 0x27, 0x01, 0x00, 0x00 }, 0,
                        { 0x00, 0x27, 0x01, 0x00, 0x00 } },
        ReportCase { "numbered_stays_as_it_came", true, { 0x01, 0x27, 0x01, 0x00, 0x00 }, 0,
            { 0x01, 0x27, 0x01, 0x00, 0x00 } },
        // The kernel delivers a report longer than declared whole; a larger buffer gets it whole too.
        ReportCase { "longer_report_in_a_larger_buffer", false, { 0x27, 0x01, 0x00, 0x00, 0xAA, 0xBB }, 64,
            { 0x00, 0x27, 0x01, 0x00, 0x00, 0xAA, 0xBB } },
        ReportCase { "longer_report_is_cut_to_the_buffer", false, { 0x27, 0x01, 0x00, 0x00, 0xAA, 0xBB }, 0,
            { 0x00, 0x27, 0x01, 0x00, 0x00 } },
        // Shorter reports are not padded: the size is what arrived.
        ReportCase { "shorter_report_is_not_padded", false, { 0x14 }, 0, { 0x00, 0x14 } },
        ReportCase { "numbered_shorter_report", true, { 0x01, 0x14 }, 0, { 0x01, 0x14 } }),
    [](const auto& row) { return std::string(row.param.name); });

class LinuxBackendReading : public testing::Test {
protected:
    void SetUp() override
    {
        tree.Add(UhidVendorDevice(0));
        backend = tree.MakeBackend();
        found = backend->Enumerate().at(0);
        channel = OpenOrFail(*backend, found, Access::ReadWrite);
        ASSERT_TRUE(channel);
    }

    // Starts a reader that blocks in ReadReport, and returns when it has entered it.
    std::future<std::pair<ReadResult, Bytes>> StartBlockedReader()
    {
        std::promise<void> started;
        auto startedFuture = started.get_future();
        auto reader = std::async(std::launch::async, [this, started = std::move(started)]() mutable {
            started.set_value();
            return Read(*channel, found.inputReportLength);
        });
        startedFuture.wait();
        return reader;
    }

    SysfsTree tree;
    std::unique_ptr<LinuxBackend> backend;
    FoundDevice found;
    std::unique_ptr<DeviceChannel> channel;
};

TEST_F(LinuxBackendReading, QueuedReportsKeepTheirBoundariesAndOrder)
{
    for (std::uint8_t i = 1; i <= 3; ++i)
        ASSERT_EQ(tree.Send(0, Bytes { i, 0x01, 0x00, 0x00 }), 1);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        const auto [result, bytes] = Read(*channel, found.inputReportLength);
        ASSERT_EQ(result.outcome, ReadOutcome::Report);
        EXPECT_EQ(bytes, (Bytes { 0x00, i, 0x01, 0x00, 0x00 }));
    }
}

TEST_F(LinuxBackendReading, ReaderWaitsForAReportThatComesLater)
{
    auto reader = StartBlockedReader();
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    const auto [result, bytes] = reader.get();
    ASSERT_EQ(result.outcome, ReadOutcome::Report);
    EXPECT_EQ(bytes, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
}

TEST_F(LinuxBackendReading, WakeEndsABlockedReadAndOnlyThatOne)
{
    auto reader = StartBlockedReader();
    channel->Wake();
    EXPECT_EQ(reader.get().first.outcome, ReadOutcome::Woken);
    // The next read waits for reports again: a fresh device object that takes
    // over the channel at a release reads it on.
    auto next = StartBlockedReader();
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    const auto [result, bytes] = next.get();
    ASSERT_EQ(result.outcome, ReadOutcome::Report);
    EXPECT_EQ(bytes, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
}

TEST_F(LinuxBackendReading, WakeOutranksAQueuedReport)
{
    // A release does not wait for the reports still queued; they stay for the next read.
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    channel->Wake();
    EXPECT_EQ(Read(*channel, found.inputReportLength).first.outcome, ReadOutcome::Woken);
    EXPECT_EQ(Read(*channel, found.inputReportLength).first.outcome, ReadOutcome::Report);
}

// A read of no bytes would leave the waiting report queued and the node
// readable: the read fails instead of waiting on it for ever.
TEST_F(LinuxBackendReading, BufferWithoutRoomForADataByteFailsAtOnce)
{
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    auto reader = std::async(std::launch::async, [this] { return Read(*channel, 1); });
    // Only a read that does not return is woken, so that the test ends either way.
    if (reader.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        channel->Wake();
    const ReadResult result = reader.get().first;
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_EQ(result.error, EINVAL);
    // The report is still there for a read with room for it.
    EXPECT_EQ(Read(*channel, found.inputReportLength).second, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
}

TEST_F(LinuxBackendReading, WakeBeforeTheReadMakesItReturnAtOnce)
{
    channel->Wake();
    EXPECT_EQ(Read(*channel, found.inputReportLength).first.outcome, ReadOutcome::Woken);
}

TEST_F(LinuxBackendReading, DeviceThatVanishesWhileItsReaderWaitsEndsTheReads)
{
    auto reader = StartBlockedReader();
    tree.Unplug(0);
    EXPECT_EQ(reader.get().first.outcome, ReadOutcome::Gone);
    // Gone stays gone, at once, so a reader that asks again does not wait or spin on data.
    EXPECT_EQ(Read(*channel, found.inputReportLength).first.outcome, ReadOutcome::Gone);
    EXPECT_EQ(channel->ProductString(), std::nullopt);
    EXPECT_EQ(channel->SerialNumberString(), std::nullopt);
    EXPECT_TRUE(backend->Enumerate().empty());
}

TEST_F(LinuxBackendReading, ReportsQueuedBeforeTheDeviceWentAreDeliveredFirst)
{
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 1);
    ASSERT_EQ(tree.Send(0, Bytes { 0x28, 0x01, 0x00, 0x00 }), 1);
    tree.Unplug(0);
    EXPECT_EQ(Read(*channel, found.inputReportLength).second, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(Read(*channel, found.inputReportLength).second, (Bytes { 0x00, 0x28, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(Read(*channel, found.inputReportLength).first.outcome, ReadOutcome::Gone);
}

TEST_F(LinuxBackendReading, EachOpenGetsItsOwnCopyOfEveryReport)
{
    const auto second = OpenOrFail(*backend, found, Access::ReadWrite);
    ASSERT_TRUE(second);
    ASSERT_EQ(tree.Send(0, Bytes { 0x27, 0x01, 0x00, 0x00 }), 2);
    EXPECT_EQ(Read(*channel, found.inputReportLength).second, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(Read(*second, found.inputReportLength).second, (Bytes { 0x00, 0x27, 0x01, 0x00, 0x00 }));
}

TEST(LinuxBackendNotifications, MonitorTakesTheKernelSourceWithoutAUdevDaemon)
{
    SysfsTree tree;
    auto backend = tree.MakeBackend();
    ASSERT_TRUE(backend->Available());
    EXPECT_EQ(backend->ChangeSource(), "");
    ChangeNotifications notifications;
    const Status started = notifications.Start(*backend);
    ASSERT_TRUE(started) << started.Error().Describe();
    EXPECT_EQ(backend->ChangeSource(), "kernel");
    // The tree makes no uevent: none has come.
    EXPECT_FALSE(notifications.WaitForNext(std::chrono::milliseconds(0)));
    // A second start is refused; the first goes on.
    EXPECT_FALSE(notifications.Start(*backend));
}

TEST(LinuxBackendNotifications, MonitorTakesTheUdevSourceWhenTheDaemonRuns)
{
    SysfsTree tree;
    fs::create_directories(tree.UdevControl().parent_path());
    tree.WriteFile(tree.UdevControl(), "");
    auto backend = tree.MakeBackend();
    ChangeNotifications notifications;
    const Status started = notifications.Start(*backend);
    ASSERT_TRUE(started) << started.Error().Describe();
    EXPECT_EQ(backend->ChangeSource(), "udev");
}

} // namespace
