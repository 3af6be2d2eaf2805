#include "platform/hid/linux/sysfs_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;
using platform::hid::hidraw::AttributeText;
using platform::hid::hidraw::HidId;
using platform::hid::hidraw::HidrawNumber;
using platform::hid::hidraw::ParseHidId;
using platform::hid::hidraw::UeventValue;

const std::string kReplacement = "\xEF\xBF\xBD";

struct TextCase {
    const char* name;
    std::string raw;
    std::string text;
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
