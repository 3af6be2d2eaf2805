#include "platform/hid/device_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using platform::hid::DeviceText;
using platform::hid::SerialNumberStands;
using platform::hid::Utf8Text;

struct TextCase {
    const char* name;
    std::string given;
    std::string kept;

    friend void PrintTo(const TextCase& row, std::ostream* out)
    {
        *out << row.name << " (given " << ::testing::PrintToString(row.given) << ", kept "
             << ::testing::PrintToString(row.kept) << ")";
    }
};

const std::string kTwoHundredFiftyFourA(254, 'A');

const TextCase kTexts[] = {
    { "plain", "USB Thermometer", "USB Thermometer" },
    { "empty", "", "" },
    { "cyrillic", "Термометр", "Термометр" },
    { "cut_at_first_nul", std::string("Therm\0ometer", 12), "Therm" },
    { "leading_nul_gives_empty", std::string("\0abc", 4), "" },
    { "exactly_the_limit", kTwoHundredFiftyFourA, kTwoHundredFiftyFourA },
    { "cut_after_the_limit", kTwoHundredFiftyFourA + "BCD", kTwoHundredFiftyFourA },
    // Cyrillic letters are one UTF-16 unit each, however many UTF-8 bytes.
    { "limit_counts_utf16_units", std::string(253, 'x') + "ЖЖ", std::string(253, 'x') + "Ж" },
    // A character outside the BMP takes two units: it is left out whole when only one is free.
    { "pair_that_does_not_fit_is_left_out", std::string(253, 'x') + "\U0001F321", std::string(253, 'x') },
    { "pair_that_fits", std::string(252, 'x') + "\U0001F321", std::string(252, 'x') + "\U0001F321" },
    { "malformed_byte_becomes_replacement",
        "a\xFF"
        "b",
        "a\uFFFD"
        "b" },
    { "overlong_form_is_malformed", "\xC0\xAF", "\uFFFD\uFFFD" },
    { "surrogate_in_utf8_is_malformed", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD" },
    { "truncated_sequence", "ab\xE2\x82", "ab\uFFFD\uFFFD" },
};

class DeviceTextTest : public testing::TestWithParam<TextCase> { };

TEST_P(DeviceTextTest, KeepsWhatTheSystemBufferWouldHold)
{
    EXPECT_EQ(Utf8Text(DeviceText(GetParam().given)), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTextTest, testing::ValuesIn(kTexts),
    [](const testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });

TEST(DeviceText, NeverLongerThanTheLimitInUtf16Units)
{
    EXPECT_EQ(DeviceText(std::string(1000, 'z')).size(), platform::hid::kDeviceTextLimit);
    EXPECT_EQ(DeviceText(std::string(300, 'z') + "Ж").size(), platform::hid::kDeviceTextLimit);
}

TEST(Utf8Text, LoneSurrogateBecomesReplacement)
{
    EXPECT_EQ(Utf8Text(std::u16string { u'a', char16_t(0xD83C), u'b' }),
        "a\uFFFD"
        "b");
    EXPECT_EQ(Utf8Text(std::u16string { char16_t(0xDC00) }), "\uFFFD");
}

struct SerialCase {
    const char* name;
    std::u16string serial;
    std::optional<std::u16string> indexZero;
    bool stands;

    friend void PrintTo(const SerialCase& row, std::ostream* out)
    {
        *out << row.name << " (serial " << ::testing::PrintToString(row.serial) << ", indexZero "
             << ::testing::PrintToString(row.indexZero) << ", stands " << ::testing::PrintToString(row.stands)
             << ")";
    }
};

const SerialCase kSerials[] = {
    { "differs_from_language_list", u"0001", u"\u0409", true },
    { "repeats_string_zero", u"\u0409", u"\u0409", false },
    // Only the positions of string 0 are compared.
    { "starts_with_string_zero", u"\u0409ABC", u"\u0409", false },
    { "differs_in_a_later_position", u"\u0409A", u"\u0409\u0407", true },
    { "shorter_than_string_zero_differs_at_its_end", u"\u0409", u"\u0409\u0407", true },
    { "string_zero_empty", u"0001", u"", false },
    { "string_zero_unreadable", u"0001", std::nullopt, false },
    { "empty_serial_against_language_list", u"", u"\u0409", true },
};

class SerialNumberStandsTest : public testing::TestWithParam<SerialCase> { };

TEST_P(SerialNumberStandsTest, ComparesWithStringZero)
{
    const SerialCase& row = GetParam();
    const std::optional<std::u16string_view> indexZero
        = row.indexZero ? std::optional<std::u16string_view>(*row.indexZero) : std::nullopt;
    EXPECT_EQ(SerialNumberStands(row.serial, indexZero), row.stands);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialNumberStandsTest, testing::ValuesIn(kSerials),
    [](const testing::TestParamInfo<SerialCase>& row) { return std::string(row.param.name); });

} // namespace
