#include "platform/text/utf8.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::text::DecodeUtf8Front;
using platform::text::kReplacementCharacter;

struct Utf8Case {
    const char* name;
    std::string text;
    char32_t codePoint;
    std::size_t length;
    bool wellFormed;

    friend void PrintTo(const Utf8Case& row, std::ostream* out)
    {
        *out << row.name << " (text " << ::testing::PrintToString(row.text) << ", codePoint "
             << ::testing::PrintToString(row.codePoint) << ", length " << ::testing::PrintToString(row.length)
             << ", wellFormed " << ::testing::PrintToString(row.wellFormed) << ")";
    }
};

const Utf8Case kCases[] = {
    { "ascii", "A", U'A', 1, true },
    { "two_bytes", "\xC2\xB0", U'\u00B0', 2, true },
    { "cyrillic", "\xD0\x9A", U'\u041A', 2, true },
    { "three_bytes", "\xEF\xBF\xBD", U'\uFFFD', 3, true },
    { "four_bytes", "\xF0\x9F\x8C\xA1", U'\U0001F321', 4, true },
    { "highest_code_point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true },
    { "only_the_front_is_read",
        "\xC2\xB0"
        "C",
        U'\u00B0', 2, true },
    { "stray_continuation", "\x80", kReplacementCharacter, 1, false },
    { "cut_sequence", "\xE2\x82", kReplacementCharacter, 1, false },
    { "broken_continuation",
        "\xE2"
        "AB",
        kReplacementCharacter, 1, false },
    { "overlong_two_bytes", "\xC0\xAF", kReplacementCharacter, 1, false },
    { "overlong_three_bytes", "\xE0\x80\xAF", kReplacementCharacter, 1, false },
    { "overlong_four_bytes", "\xF0\x80\x80\xAF", kReplacementCharacter, 1, false },
    { "surrogate", "\xED\xA0\x80", kReplacementCharacter, 1, false },
    { "past_highest_code_point", "\xF4\x90\x80\x80", kReplacementCharacter, 1, false },
    { "no_lead_byte_of_five", "\xF8\x88\x80\x80\x80", kReplacementCharacter, 1, false },
};

class Utf8Test : public testing::TestWithParam<Utf8Case> { };

TEST_P(Utf8Test, DecodesTheFrontSequence)
{
    const auto sequence = DecodeUtf8Front(GetParam().text);
    EXPECT_EQ(sequence.codePoint, GetParam().codePoint);
    EXPECT_EQ(sequence.length, GetParam().length);
    EXPECT_EQ(sequence.wellFormed, GetParam().wellFormed);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Test, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Utf8Case>& row) { return std::string(row.param.name); });

TEST(AppendUtf8, EveryLengthDecodesBackToItsCodePoint)
{
    for (char32_t codePoint :
        { U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF' }) {
        std::string text;
        platform::text::AppendUtf8(text, codePoint);
        const auto sequence = DecodeUtf8Front(text);
        EXPECT_TRUE(sequence.wellFormed) << unsigned { codePoint };
        EXPECT_EQ(sequence.codePoint, codePoint);
        EXPECT_EQ(sequence.length, text.size());
    }
}

} // namespace
