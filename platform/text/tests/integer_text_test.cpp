#include "platform/text/integer_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

using platform::text::ParseIntegerText;

struct IntegerTextCase {
    const char* name;
    std::string text;
    std::optional<std::int32_t> expected;

    friend void PrintTo(const IntegerTextCase& row, std::ostream* out)
    {
        *out << row.name << " (text " << ::testing::PrintToString(row.text) << ", expected "
             << ::testing::PrintToString(row.expected) << ")";
    }
};

const IntegerTextCase kCases[] = {
    { "plain", "12", 12 },
    { "plus_sign", "+12", 12 },
    { "leading_blanks", "  -7", -7 },
    { "leading_zeros", "007", 7 },
    { "dollar_hex", "$1F", 31 },
    { "x_hex", "x1F", 31 },
    { "capital_x_hex", "X1f", 31 },
    { "zero_x_lower_digits", "0x1f", 31 },
    { "zero_capital_x", "0X1F", 31 },
    { "negative_hex", "-$10", -16 },
    { "hex_all_ones", "$FFFFFFFF", -1 },
    { "negated_all_ones_wraps", "-$FFFFFFFF", 1 },
    { "hex_sign_bit", "$80000000", INT32_MIN },
    { "negated_sign_bit_stays", "-$80000000", INT32_MIN },
    { "hex_leading_zeros_are_free", "$000000001F", 31 },
    { "ninth_hex_digit", "$123456789", std::nullopt },
    { "decimal_minimum", "-2147483648", INT32_MIN },
    { "decimal_maximum", "2147483647", INT32_MAX },
    { "decimal_above_maximum", "2147483648", std::nullopt },
    { "decimal_below_minimum", "-2147483649", std::nullopt },
    { "huge_decimal", "99999999999999999999999", std::nullopt },
    { "zero", "0", 0 },
    { "minus_zero", "-0", 0 },
    { "decimal_leading_zeros_are_free", "-0000000000002147483648", INT32_MIN },
    { "empty", "", std::nullopt },
    { "only_blanks", "   ", std::nullopt },
    { "lone_minus", "-", std::nullopt },
    { "lone_plus", "+", std::nullopt },
    { "lone_dollar", "$", std::nullopt },
    { "lone_zero_x", "0x", std::nullopt },
    { "signed_lone_dollar", "-$", std::nullopt },
    { "decimal_point", "1.5", std::nullopt },
    { "decimal_comma", "1,5", std::nullopt },
    { "trailing_blank", "12 ", std::nullopt },
    { "letters", "abc", std::nullopt },
    { "two_signs", "--5", std::nullopt },
    { "plus_minus", "+-5", std::nullopt },
    { "blank_after_sign", "- 5", std::nullopt },
    { "tab_is_not_skipped", "\t5", std::nullopt },
    { "sign_before_blanks", "-  5", std::nullopt },
    { "hex_digit_in_decimal", "12A", std::nullopt },
    { "non_hex_after_introducer", "$G1", std::nullopt },
    { "double_introducer", "$$1", std::nullopt },
    { "zero_x_then_dollar", "0x$1", std::nullopt },
    { "embedded_nul",
        std::string("1\0"
                    "2",
            3),
        std::nullopt },
};

class IntegerTextTest : public testing::TestWithParam<IntegerTextCase> { };

TEST_P(IntegerTextTest, GivesTheRuleResult)
{
    EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().expected)
        << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerTextTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<IntegerTextCase>& row) { return std::string(row.param.name); });

TEST(IntegerTextOr, RefusedTextGivesTheFallback)
{
    EXPECT_EQ(platform::text::IntegerTextOr("abc", 0), 0);
    EXPECT_EQ(platform::text::IntegerTextOr("abc", 9), 9);
    EXPECT_EQ(platform::text::IntegerTextOr("-3", 9), -3);
}

} // namespace
