#include "platform/ui/spin_rules.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ui::AcceptsTypedText;
using platform::ui::BoundedValue;
using platform::ui::SteppedValue;
using platform::ui::TextChanges;

struct TypedCase {
    const char* name;
    const char* typed;
    const char* decimalSeparator;
    bool accepted;

    friend void PrintTo(const TypedCase& row, std::ostream* out)
    {
        *out << row.name << " (typed " << ::testing::PrintToString(row.typed) << ", decimalSeparator "
             << ::testing::PrintToString(row.decimalSeparator) << ", accepted "
             << ::testing::PrintToString(row.accepted) << ")";
    }
};

const TypedCase kTypedCases[] = {
    { "digits", "0123456789", ".", true },
    { "signs", "+-", ".", true },
    { "nothing", "", ".", true },
    { "letter", "a", ".", false },
    { "digit_then_letter", "1b", ".", false },
    { "blank", " ", ".", false },
    { "hex_introducer", "$", ".", false },
    { "latin_x", "x", ".", false },
    { "point_as_the_separator", ".", ".", true },
    { "comma_where_the_point_is_the_separator", ",", ".", false },
    { "comma_as_the_separator", ",", ",", true },
    { "point_where_the_comma_is_the_separator", ".", ",", false },
    { "arabic_separator", "\xD9\xAB", "\xD9\xAB", true },
    { "arabic_separator_elsewhere", "\xD9\xAB", ".", false },
    { "cyrillic_letter", "\xD0\x9A", ".", false },
    { "backspace", "\b", ".", true },
    { "enter", "\r", ".", true },
    { "tab", "\t", ".", true },
    { "escape", "\x1B", ".", true },
    { "delete", "\x7F", ".", true },
    { "c1_control", "\xC2\x85", ".", true },
    { "no_break_space", "\xC2\xA0", ".", false },
};

class TypedTextTest : public ::testing::TestWithParam<TypedCase> { };

TEST_P(TypedTextTest, AcceptsDigitsSignsTheSeparatorAndControlCharacters)
{
    const TypedCase& row = GetParam();
    EXPECT_EQ(AcceptsTypedText(row.typed, row.decimalSeparator), row.accepted);
}

INSTANTIATE_TEST_SUITE_P(Texts, TypedTextTest, ::testing::ValuesIn(kTypedCases),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

constexpr std::int32_t kMin32 = -2147483647 - 1;
constexpr std::int32_t kMax32 = 2147483647;

struct StepCase {
    const char* name;
    const char* text;
    std::int32_t minValue;
    std::int32_t maxValue;
    std::int32_t increment;
    bool up;
    std::int32_t stepped;

    friend void PrintTo(const StepCase& row, std::ostream* out)
    {
        *out << row.name << " (text " << ::testing::PrintToString(row.text) << ", minValue "
             << ::testing::PrintToString(row.minValue) << ", maxValue "
             << ::testing::PrintToString(row.maxValue) << ", increment "
             << ::testing::PrintToString(row.increment) << ", up " << ::testing::PrintToString(row.up)
             << ", stepped " << ::testing::PrintToString(row.stepped) << ")";
    }
};

const StepCase kStepCases[] = {
    { "up", "5", 0, 0, 1, true, 6 },
    { "down", "5", 0, 0, 1, false, 4 },
    { "down_below_zero", "0", 0, 0, 1, false, -1 },
    { "up_from_refused_text", "abc", 0, 0, 1, true, 1 },
    { "down_from_refused_text", "abc", 0, 0, 1, false, -1 },
    { "up_from_an_empty_text", "", 0, 0, 1, true, 1 },
    { "up_from_hex_text", "$10", 0, 0, 1, true, 17 },
    { "up_from_leading_zeros", "007", 0, 0, 1, true, 8 },
    { "by_increment", "5", 0, 0, 10, true, 15 },
    { "down_by_increment", "5", 0, 0, 10, false, -5 },
    { "no_wrap_at_the_top", "2147483647", 0, 0, 1, true, kMax32 },
    { "no_wrap_at_the_bottom", "-2147483648", 0, 0, 1, false, kMin32 },
    { "a_large_increment_stops_at_the_top", "2147483000", 0, 0, kMax32, true, kMax32 },
    { "a_large_increment_stops_at_the_bottom", "-2147483000", 0, 0, kMax32, false, kMin32 },
    { "bounded_up_at_the_maximum", "10", -3, 10, 1, true, 10 },
    { "bounded_down_at_the_minimum", "-3", -3, 10, 1, false, -3 },
    { "bounded_up_past_the_maximum", "8", -3, 10, 5, true, 10 },
    { "bounded_from_refused_text_steps_from_the_minimum", "abc", -3, 10, 1, true, -2 },
    { "bounded_text_outside_the_bounds_comes_back_in", "50", -3, 10, 1, false, 10 },
};

class SteppedValueTest : public ::testing::TestWithParam<StepCase> { };

TEST_P(SteppedValueTest, StepsFromTheValueWithinTheBounds)
{
    const StepCase& row = GetParam();
    EXPECT_EQ(SteppedValue(row.text, row.minValue, row.maxValue, row.increment, row.up), row.stepped);
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedValueTest, ::testing::ValuesIn(kStepCases),
    [](const ::testing::TestParamInfo<StepCase>& row) { return std::string(row.param.name); });

struct BoundCase {
    const char* name;
    std::int64_t value;
    std::int32_t minValue;
    std::int32_t maxValue;
    std::int32_t bounded;

    friend void PrintTo(const BoundCase& row, std::ostream* out)
    {
        *out << row.name << " (value " << ::testing::PrintToString(row.value) << ", minValue "
             << ::testing::PrintToString(row.minValue) << ", maxValue "
             << ::testing::PrintToString(row.maxValue) << ", bounded "
             << ::testing::PrintToString(row.bounded) << ")";
    }
};

const BoundCase kBoundCases[] = {
    { "equal_bounds_are_no_bounds", -5, 0, 0, -5 },
    { "equal_bounds_keep_the_smallest", kMin32, 0, 0, kMin32 },
    { "equal_nonzero_bounds_are_no_bounds", 31, 7, 7, 31 },
    { "above_the_maximum", 20, -3, 10, 10 },
    { "below_the_minimum", -9, -3, 10, -3 },
    { "within", 4, -3, 10, 4 },
    { "past_the_32_bit_top", std::int64_t { kMax32 } + 1, 0, 0, kMax32 },
    { "past_the_32_bit_bottom", std::int64_t { kMin32 } - 1, 0, 0, kMin32 },
};

class BoundedValueTest : public ::testing::TestWithParam<BoundCase> { };

TEST_P(BoundedValueTest, HoldsTheValueWithinTheBoundsAndThe32BitRange)
{
    const BoundCase& row = GetParam();
    EXPECT_EQ(BoundedValue(row.value, row.minValue, row.maxValue), row.bounded);
}

INSTANTIATE_TEST_SUITE_P(Values, BoundedValueTest, ::testing::ValuesIn(kBoundCases),
    [](const ::testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

struct ChangeCase {
    const char* name;
    // The texts the field holds one after the other, from a new field's "0" on.
    std::vector<const char*> texts;
    // Whether each one raises OnChange.
    std::vector<bool> raised;

    friend void PrintTo(const ChangeCase& row, std::ostream* out)
    {
        *out << row.name << " (raised " << ::testing::PrintToString(row.raised) << ")";
    }
};

const ChangeCase kChangeCases[] = {
    { "the_first_text_again", { "0" }, { false } },
    { "typing_minus_twelve_into_an_emptied_field", { "", "-", "-1", "-12" }, { true, true, true, true } },
    { "setting_the_value_shown", { "-5", "-5" }, { true, false } },
    { "the_same_value_with_another_text", { "007", "7" }, { true, true } },
    { "undo_back_to_the_first_text", { "5", "0" }, { true, true } },
    { "a_step_that_stays_at_the_end", { "2147483647", "2147483647" }, { true, false } },
    { "a_refused_text_is_a_text_like_any_other", { "abc", "abc", "1" }, { true, false, true } },
};

class TextChangesTest : public ::testing::TestWithParam<ChangeCase> { };

TEST_P(TextChangesTest, RaisesOncePerChangeOfTheTextAndNeverForTheSameText)
{
    const ChangeCase& row = GetParam();
    ASSERT_EQ(row.texts.size(), row.raised.size());
    TextChanges changes("0");
    for (std::size_t index = 0; index < row.texts.size(); ++index)
        EXPECT_EQ(changes.Changed(row.texts[index]), row.raised[index]) << "text " << index;
}

INSTANTIATE_TEST_SUITE_P(Sequences, TextChangesTest, ::testing::ValuesIn(kChangeCases),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return std::string(row.param.name); });

} // namespace
