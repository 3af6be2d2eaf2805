#include "platform/hid/linux/sysfs_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;
using platform::hid::hidraw::AttributeText;
using platform::hid::hidraw::DeviceStringText;
using platform::hid::hidraw::HidId;
using platform::hid::hidraw::HidrawNumber;
using platform::hid::hidraw::HidUevent;
using platform::hid::hidraw::ParseHidId;
using platform::hid::hidraw::ParseHidUevent;
using platform::hid::hidraw::UeventValue;

const std::string kReplacement = "\xEF\xBF\xBD";

struct TextCase {
    const char* name;
    std::string raw;
    std::string text;

    friend void PrintTo(const TextCase& row, std::ostream* out)
    {
        *out << row.name << " (raw " << ::testing::PrintToString(row.raw) << ", text "
             << ::testing::PrintToString(row.text) << ")";
    }
};

class AttributeTextRule : public testing::TestWithParam<TextCase> { };

TEST_P(AttributeTextRule, GivesTheTextSysfsMeant)
{
    EXPECT_EQ(AttributeText(GetParam().raw), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeTextRule,
    testing::Values(TextCase { "sysfs_newline_goes", "Zentio USB\n", "Zentio USB" },
        TextCase { "only_one_newline_goes", "Zentio\n\n", "Zentio\n" },
        TextCase { "no_newline", "0001", "0001" }, TextCase { "empty", "", "" },
        TextCase { "only_a_newline", "\n", "" }, TextCase { "blanks_stay", "  Zentio  \n", "  Zentio  " },
        TextCase { "cut_at_nul", "Zen\0tio\n"s, "Zen" }, TextCase { "leading_nul", "\0Zentio"s, "" },
        TextCase { "cyrillic_stays", "Термометр\n", "Термометр" },
        TextCase { "four_byte_sequence_stays", "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1" },
        TextCase { "stray_continuation_byte", "A\x80Z", "A" + kReplacement + "Z" },
        TextCase { "latin1_byte", "Gr\xFC\xDF", "Gr" + kReplacement + kReplacement },
        TextCase { "cut_sequence_at_end", "T\xD0", "T" + kReplacement },
        TextCase { "cut_three_byte_sequence", "\xE2\x82Z", kReplacement + kReplacement + "Z" },
        TextCase { "overlong_slash", "\xC0\xAF", kReplacement + kReplacement },
        TextCase { "overlong_three_byte", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement },
        TextCase { "utf16_surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement },
        TextCase {
            "above_unicode", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement },
        TextCase { "binary", "\xFF\xFE\x01", kReplacement + kReplacement + "\x01" }),
    [](const auto& row) { return std::string(row.param.name); });

// The bytes a hidraw ioctl gives (the text with its NUL, or a full buffer without one).
class DeviceStringRule : public testing::TestWithParam<TextCase> { };

TEST_P(DeviceStringRule, KeepsTheDevicesOwnCharacters)
{
    EXPECT_EQ(DeviceStringText(GetParam().raw), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceStringRule,
    testing::Values(TextCase { "with_its_nul", "0001\0"s, "0001" },
        TextCase { "buffer_full_without_nul", "Zentio", "Zentio" },
        TextCase { "bytes_after_the_nul_go", "Zen\0\xAA\xAA"s, "Zen" },
        TextCase { "empty_string", "\0"s, "" },
        TextCase { "newline_stays", "evil\nHID_UNIQ=forged-serial\0"s, "evil\nHID_UNIQ=forged-serial" },
        TextCase { "trailing_newline_stays", "Zentio\n\0"s, "Zentio\n" },
        TextCase { "control_characters_stay", "\x01\x1B\r\t\x7F", "\x01\x1B\r\t\x7F" },
        TextCase { "invalid_utf8", "\xFF\x01A", kReplacement + "\x01A" },
        TextCase { "sequence_cut_by_the_kernels_limit", std::string(126, 'A') + "\xD0\0"s,
            std::string(126, 'A') + kReplacement }),
    [](const auto& row) { return std::string(row.param.name); });

// A HID device's uevent file and the keys read from it; nullopt where the file allows more than one
// reading (with every later key forged in the name, even the real HID_UNIQ line could be part of the phys).
struct HidUeventCase {
    const char* name;
    std::string uevent;
    std::optional<std::string> hidId;
    std::optional<std::string> deviceName;
    std::optional<std::string> phys;
    std::optional<std::string> uniq;

    friend void PrintTo(const HidUeventCase& row, std::ostream* out) { *out << row.name; }
};

class HidUeventRule : public testing::TestWithParam<HidUeventCase> { };

TEST_P(HidUeventRule, TakesEachKeyFromTheKernelsOwnLine)
{
    const HidUevent keys = ParseHidUevent(GetParam().uevent);
    const auto owned = [](std::optional<std::string_view> value) {
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    EXPECT_EQ(owned(keys.hidId), GetParam().hidId);
    EXPECT_EQ(owned(keys.name), GetParam().deviceName);
    EXPECT_EQ(owned(keys.phys), GetParam().phys);
    EXPECT_EQ(owned(keys.uniq), GetParam().uniq);
}

const std::string kDriver = "DRIVER=hid-generic\n";
const std::string kId = "HID_ID=0003:000016C0:000005DF\n";
const std::string kModalias = "MODALIAS=hid:b0003g0001v000016C0p000005DF\n";
const std::string kIdValue = "0003:000016C0:000005DF";

// The first rows are files as kernel 6.1 wrote them for uhid devices with these names, physes and uniqs.
INSTANTIATE_TEST_SUITE_P(Table, HidUeventRule,
    testing::Values(
        HidUeventCase { "plain_device",
            kDriver + kId + "HID_NAME=Test Thermometer\nHID_PHYS=usb-uhid-demo/input0\nHID_UNIQ=0001\n"
                + kModalias,
            kIdValue, "Test Thermometer", "usb-uhid-demo/input0", "0001" },
        HidUeventCase { "name_forges_a_serial",
            kDriver + kId + "HID_NAME=evil\nHID_UNIQ=forged-serial\nHID_PHYS=phys0\nHID_UNIQ=0001\n"
                + kModalias,
            kIdValue, "evil\nHID_UNIQ=forged-serial", "phys0", "0001" },
        HidUeventCase { "name_forges_an_id",
            kDriver + kId
                + "HID_NAME=evil\nHID_ID=0003:00001234:00005678\nHID_UNIQ=x\nHID_PHYS=phys0\nHID_UNIQ=\n"
                + kModalias,
            kIdValue, "evil\nHID_ID=0003:00001234:00005678\nHID_UNIQ=x", "phys0", "" },
        HidUeventCase { "name_forges_every_later_key",
            kDriver + kId
                + "HID_NAME=evil\nHID_PHYS=p\nHID_UNIQ=forged\nMODALIAS=x\nHID_PHYS=phys0\nHID_UNIQ=0001\n"
                + kModalias,
            kIdValue, std::nullopt, std::nullopt, std::nullopt },
        HidUeventCase { "phys_and_uniq_hold_key_lines",
            kDriver + kId
                + "HID_NAME=plain\nHID_PHYS=ph\nHID_UNIQ=fromphys\nHID_UNIQ=u1\nMODALIAS=fake\nHID_UNIQ=u2\n"
                + kModalias,
            kIdValue, "plain", std::nullopt, std::nullopt },
        HidUeventCase { "uniq_forges_a_modalias_line",
            kDriver + kId + "HID_NAME=n\nHID_PHYS=p\nHID_UNIQ=u1\nMODALIAS=fake\n" + kModalias, kIdValue, "n",
            "p", "u1\nMODALIAS=fake" },
        HidUeventCase { "name_with_lines_of_no_key",
            kDriver + kId + "HID_NAME=two\nlines\n\nHID_PHYS=p\nHID_UNIQ=0001\n" + kModalias, kIdValue,
            "two\nlines\n", "p", "0001" },
        HidUeventCase { "control_and_invalid_bytes_pass_as_they_are",
            kDriver + kId + "HID_NAME=\xFF\x01\x1B\r\tA\nHID_PHYS=p\nHID_UNIQ=\n" + kModalias, kIdValue,
            "\xFF\x01\x1B\r\tA", "p", "" },
        HidUeventCase { "equals_signs_and_backslashes_in_the_name",
            kDriver + kId + "HID_NAME=back\\slash \\n and = sign\nHID_PHYS=p\nHID_UNIQ=\n" + kModalias,
            kIdValue, "back\\slash \\n and = sign", "p", "" },
        HidUeventCase { "uniq_before_phys_cannot_be_the_kernels",
            kDriver + kId + "HID_NAME=n\nHID_UNIQ=u\nHID_PHYS=p\n" + kModalias, kIdValue, std::nullopt,
            std::nullopt, std::nullopt },
        HidUeventCase { "unbound_device_without_driver",
            kId + "HID_NAME=n\nHID_PHYS=p\nHID_UNIQ=u\n" + kModalias, kIdValue, "n", "p", "u" },
        HidUeventCase {
            "keys_missing_are_empty", kId + "HID_NAME=Gr\xFC\xDF\n", kIdValue, "Gr\xFC\xDF", "", "" },
        HidUeventCase { "no_modalias_and_no_final_newline", kId + "HID_NAME=n\nHID_PHYS=p\nHID_UNIQ=u",
            kIdValue, "n", "p", "u" },
        HidUeventCase {
            "empty_values", kId + "HID_NAME=\nHID_PHYS=\nHID_UNIQ=\n" + kModalias, kIdValue, "", "", "" },
        HidUeventCase { "hid_id_after_the_name_is_the_devices",
            "HID_NAME=n\n" + kId + "HID_PHYS=p\nHID_UNIQ=u\n", std::nullopt,
            "n\n" + kId.substr(0, kId.size() - 1), "p", "u" },
        HidUeventCase { "without_a_name_line_no_texts", kDriver + kId + "HID_UNIQ=u\n", kIdValue,
            std::nullopt, std::nullopt, std::nullopt },
        HidUeventCase { "empty_file", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UeventValue, FindsKeysOnAnyLineAndOnlyWholeKeys)
{
    const std::string uevent
        = "DRIVER=hid-generic\nHID_ID=0003:000016C0:000005DF\nHID_NAME=Zentio = one\nHID_UNIQ=\n"
          "HID_PHYS=usb-1/input0";
    EXPECT_EQ(UeventValue(uevent, "DRIVER"), "hid-generic");
    EXPECT_EQ(UeventValue(uevent, "HID_ID"), "0003:000016C0:000005DF");
    EXPECT_EQ(UeventValue(uevent, "HID_NAME"), "Zentio = one");
    EXPECT_EQ(UeventValue(uevent, "HID_UNIQ"), "");
    EXPECT_EQ(UeventValue(uevent, "HID_PHYS"), "usb-1/input0");
    EXPECT_EQ(UeventValue(uevent, "HID"), std::nullopt);
    EXPECT_EQ(UeventValue(uevent, "ID"), std::nullopt);
    EXPECT_EQ(UeventValue(uevent, "MODALIAS"), std::nullopt);
    EXPECT_EQ(UeventValue("", "HID_ID"), std::nullopt);
}

struct HidIdCase {
    const char* name;
    std::string value;
    std::optional<HidId> id;

    friend void PrintTo(const HidIdCase& row, std::ostream* out)
    {
        *out << row.name << " (value " << ::testing::PrintToString(row.value) << ")";
    }
};

class HidIdRule : public testing::TestWithParam<HidIdCase> { };

TEST_P(HidIdRule, ReadsTheThreeNumbers)
{
    const auto id = ParseHidId(GetParam().value);
    ASSERT_EQ(id.has_value(), GetParam().id.has_value());
    if (id) {
        EXPECT_EQ(id->bus, GetParam().id->bus);
        EXPECT_EQ(id->vendor, GetParam().id->vendor);
        EXPECT_EQ(id->product, GetParam().id->product);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HidIdRule,
    testing::Values(HidIdCase { "usb_thermometer", "0003:000016C0:000005DF", HidId { 3, 0x16C0, 0x05DF } },
        HidIdCase { "bluetooth_lower_case", "0005:0000046d:0000b01a", HidId { 5, 0x046D, 0xB01A } },
        HidIdCase { "i2c", "0018:000004F3:00003057", HidId { 0x18, 0x04F3, 0x3057 } },
        HidIdCase { "largest", "FFFF:0000FFFF:0000FFFF", HidId { 0xFFFF, 0xFFFF, 0xFFFF } },
        HidIdCase { "vendor_wider_than_16_bits", "0003:00010000:000005DF", std::nullopt },
        HidIdCase { "product_wider_than_16_bits", "0003:000016C0:00012345", std::nullopt },
        HidIdCase { "two_fields", "0003:000016C0", std::nullopt },
        HidIdCase { "four_fields", "0003:000016C0:000005DF:0001", std::nullopt },
        HidIdCase { "empty_field", "0003::000005DF", std::nullopt },
        HidIdCase { "not_hexadecimal", "0003:000016G0:000005DF", std::nullopt },
        HidIdCase { "sign", "0003:+00016C0:000005DF", std::nullopt },
        HidIdCase { "trailing_newline", "0003:000016C0:000005DF\n", std::nullopt },
        HidIdCase { "empty", "", std::nullopt }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HidrawNumber, TakesOnlyHidrawFollowedByDigits)
{
    EXPECT_EQ(HidrawNumber("hidraw0"), 0u);
    EXPECT_EQ(HidrawNumber("hidraw12"), 12u);
    EXPECT_EQ(HidrawNumber("hidraw"), std::nullopt);
    EXPECT_EQ(HidrawNumber("hidraw1a"), std::nullopt);
    EXPECT_EQ(HidrawNumber("hidraw-1"), std::nullopt);
    EXPECT_EQ(HidrawNumber("hiddev0"), std::nullopt);
    EXPECT_EQ(HidrawNumber(".hidraw1"), std::nullopt);
    EXPECT_EQ(HidrawNumber("hidraw99999999999"), std::nullopt);
}

} // namespace
