// String 0 of a USB device: its descriptor's text, where its usbfs node is
// found from sysfs, and how it decides the serial.
#include "platform/hid/linux/usb_language_string.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::hid::hidraw::ReadLanguageString;
using platform::hid::hidraw::SerialAgainstLanguageString;
using platform::hid::hidraw::StringDescriptorText;
using platform::hid::hidraw::UsbfsNode;

TEST(StringDescriptorText, ReadsTheCodeUnitsTheDescriptorHolds)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::u16string> text;
    };
    const Row rows[] = {
        { "one language, 0x0409", { 0x04, 0x03, 0x09, 0x04 }, u"\u0409" },
        { "two languages", { 0x06, 0x03, 0x09, 0x04, 0x07, 0x04 }, u"\u0409\u0407" },
        { "no language", { 0x02, 0x03 }, u"" },
        { "bytes past bLength are not the string's", { 0x04, 0x03, 0x09, 0x04, 0x07, 0x04 }, u"\u0409" },
        { "an odd last byte is left out", { 0x05, 0x03, 0x09, 0x04, 0x07 }, u"\u0409" },
        { "not a string descriptor", { 0x04, 0x02, 0x09, 0x04 }, std::nullopt },
        { "shorter than bLength says", { 0x06, 0x03, 0x09, 0x04 }, std::nullopt },
        { "bLength below the header", { 0x01, 0x03 }, std::nullopt },
        { "nothing", {}, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(StringDescriptorText(row.bytes), row.text) << row.name;
}

TEST(SerialAgainstLanguageString, HidesOnlyWhatStringZeroRules)
{
    struct Row {
        const char* name;
        const char* serial;
        std::optional<std::u16string> languages;
        const char* shown;
    };
    const Row rows[] = {
        { "repeats string 0", "\u0409", u"\u0409", "" },
        { "starts with string 0", "\u04097", u"\u0409", "" },
        { "differs from string 0", "0001", u"\u0409", "0001" },
        { "shorter than string 0", "\u0409", u"\u0409\u0407", "\u0409" },
        { "string 0 read, but empty", "0001", u"", "" },
        { "string 0 cannot be had: stands as given", "\u0409", std::nullopt, "\u0409" },
        { "no serial", "", u"\u0409", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(SerialAgainstLanguageString(row.serial, row.languages), row.shown) << row.name;
}

void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(UsbfsNode, FollowsTheHidDeviceUpToItsUsbDevice)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path root = folder.path().toStdString();
    const fs::path usbDevice = root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    WriteText(usbDevice / "busnum", "1\n");
    WriteText(usbDevice / "devnum", "12\n");
    const fs::path hid = usbDevice / "1-2:1.0/0003:16C0:05DF.0004";
    fs::create_directories(hid / "hidraw/hidraw0");
    EXPECT_EQ(UsbfsNode(hid, root / "dev"), root / "dev/bus/usb/001/012");

    // A device made through uhid has no USB device above it.
    const fs::path uhid = root / "sys/devices/virtual/misc/uhid/0003:16C0:05DF.0005";
    fs::create_directories(uhid);
    EXPECT_EQ(UsbfsNode(uhid, root / "dev"), std::nullopt);

    // Numbers that are no numbers name no node.
    WriteText(usbDevice / "devnum", "twelve\n");
    EXPECT_EQ(UsbfsNode(hid, root / "dev"), std::nullopt);
    // A HID device that has gone.
    EXPECT_EQ(UsbfsNode(root / "sys/devices/gone", root / "dev"), std::nullopt);
}

TEST(ReadLanguageString, NothingWhereTheNodeDoesNotAnswer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path file = fs::path(folder.path().toStdString()) / "001";
    WriteText(file, "not a device");
    EXPECT_EQ(ReadLanguageString(file), std::nullopt) << "a plain file takes no control transfer";
    EXPECT_EQ(ReadLanguageString(file.parent_path() / "missing"), std::nullopt);
}

} // namespace
