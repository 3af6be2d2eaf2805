#include "platform/ini/ini_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::ini::FindValue;
using platform::ini::WithValue;

// A text with NUL bytes in it, taken whole.
template <std::size_t Size> std::string Bytes(const char (&text)[Size])
{
    return std::string(text, Size - 1);
}

struct FindCase {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
};

const FindCase kFindCases[] = {
    { "plain", "[temp]\nkorr=5\n", "5" },
    { "no_final_newline", "[temp]\nkorr=5", "5" },
    { "crlf", "[temp]\r\nkorr=5\r\n", "5" },
    { "crlf_without_final_newline", "[temp]\r\nkorr=-5", "-5" },
    { "byte_order_mark", "\xEF\xBB\xBF[temp]\nkorr=5\n", "5" },
    { "byte_order_mark_later_is_text", "\n\xEF\xBB\xBF[temp]\nkorr=5\n", std::nullopt },
    { "case_of_names", "[TEMP]\nKoRr=5\n", "5" },
    { "blanks_around_names", "  [ temp ]  \n\t korr \t= 5\n", "5" },
    { "blanks_after_value_stay", "[temp]\nkorr=7 \n", "7 " },
    { "tab_after_value_stays", "[temp]\nkorr=7\t\n", "7\t" },
    { "blanks_before_value_go", "[temp]\nkorr= \t7\n", "7" },
    { "double_quotes", "[temp]\nkorr=\"7\"\n", "7" },
    { "single_quotes", "[temp]\nkorr='7'\n", "7" },
    { "mismatched_quotes_stay", "[temp]\nkorr=\"7'\n", "\"7'" },
    { "lone_quote_stays", "[temp]\nkorr=\"\n", "\"" },
    { "quotes_then_blank_stay", "[temp]\nkorr=\"7\" \n", "\"7\" " },
    { "empty_value", "[temp]\nkorr=\n", "" },
    { "value_holds_equals", "[temp]\nkorr=a=b\n", "a=b" },
    { "no_comment_after_value", "[temp]\nkorr=5 ; five\n", "5 ; five" },
    { "comment_line", "[temp]\n;korr=5\n", std::nullopt },
    { "commented_after_blanks", "[temp]\n  ; korr=5\n", std::nullopt },
    { "hash_is_no_comment", "[temp]\n#korr=5\n", std::nullopt },
    { "other_section", "[other]\nkorr=5\n", std::nullopt },
    { "key_before_any_section", "korr=5\n[temp]\n", std::nullopt },
    { "section_missing", "", std::nullopt },
    { "key_missing", "[temp]\nx=1\n", std::nullopt },
    { "first_of_duplicate_keys", "[temp]\nkorr=1\nkorr=2\n", "1" },
    { "key_in_second_appearance", "[temp]\nx=1\n[other]\nkorr=9\n[temp]\nkorr=2\n", "2" },
    { "first_appearance_wins", "[temp]\nkorr=1\n[temp]\nkorr=2\n", "1" },
    { "text_after_header_ignored", "[temp] ; the correction\nkorr=5\n", "5" },
    { "unclosed_header_is_ignored", "[temp]\n[other\nkorr=5\n", "5" },
    { "header_name_is_up_to_first_bracket", "[te]mp]\nkorr=5\n", std::nullopt },
    { "empty_key_name", "[temp]\n=5\nkorr=6\n", "6" },
    { "lone_cr_is_text", "[temp]\rkorr=5\n", std::nullopt },
    { "cr_in_value_is_text", "[temp]\nkorr=5\r\r\n", "5\r" },
    { "binary_bytes_elsewhere", Bytes("[bin]\n\0\xFF\x01=\x80\n[temp]\nkorr=5\n"), "5" },
    { "nul_in_key_name", Bytes("[temp]\nko\0rr=5\n"), std::nullopt },
    { "nul_in_value", Bytes("[temp]\nkorr=5\0\n"), Bytes("5\0") },
};

class FindValueTest : public testing::TestWithParam<FindCase> { };

TEST_P(FindValueTest, ReadsTheKeysValue)
{
    EXPECT_EQ(FindValue(GetParam().content, "temp", "korr"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FindValueTest, testing::ValuesIn(kFindCases),
    [](const testing::TestParamInfo<FindCase>& row) { return std::string(row.param.name); });

struct EditCase {
    const char* name;
    std::string before;
    std::string after;
};

const EditCase kEditCases[] = {
    { "empty_file", "", "[temp]\nkorr=31\n" },
    { "replaces_value", "[temp]\nkorr=5\n", "[temp]\nkorr=31\n" },
    { "keeps_spelling_and_blanks", "[Temp]\n  KORR =  \"5\" \n", "[Temp]\n  KORR =  31\n" },
    { "keeps_crlf", "[temp]\r\nkorr=5\r\n", "[temp]\r\nkorr=31\r\n" },
    { "keeps_missing_final_newline", "[temp]\nkorr=5", "[temp]\nkorr=31" },
    { "keeps_byte_order_mark", "\xEF\xBB\xBF[temp]\nkorr=5\n", "\xEF\xBB\xBF[temp]\nkorr=31\n" },
    { "only_byte_order_mark", "\xEF\xBB\xBF", "\xEF\xBB\xBF[temp]\nkorr=31\n" },
    { "replaces_empty_value", "[temp]\nkorr=\n", "[temp]\nkorr=31\n" },
    { "replaces_only_first_duplicate", "[temp]\nkorr=1\nkorr=2\n", "[temp]\nkorr=31\nkorr=2\n" },
    { "key_added_after_last_key", "[temp]\na=1\n\n; next\n[b]\nc=2\n",
        "[temp]\na=1\nkorr=31\n\n; next\n[b]\nc=2\n" },
    { "key_added_after_header", "[temp]\n\n[b]\n", "[temp]\nkorr=31\n\n[b]\n" },
    { "key_added_to_last_line", "[temp]", "[temp]\nkorr=31\n" },
    { "key_added_to_last_key_line", "[temp]\r\na=1", "[temp]\r\na=1\r\nkorr=31\r\n" },
    { "key_added_to_first_appearance", "[temp]\na=1\n[b]\n[temp]\nc=3\n",
        "[temp]\na=1\nkorr=31\n[b]\n[temp]\nc=3\n" },
    { "section_added_at_end", "[a]\nx=1\n", "[a]\nx=1\n[temp]\nkorr=31\n" },
    { "section_added_after_missing_newline", "[a]\nx=1", "[a]\nx=1\n[temp]\nkorr=31\n" },
    { "section_added_with_crlf", "[a]\r\nx=1", "[a]\r\nx=1\r\n[temp]\r\nkorr=31\r\n" },
    // A last line that ends in a lone "\r" keeps it as text: "\r\n" closes it, not "\n".
    { "lone_cr_file_gets_newline", "[a]\rx=1\r", "[a]\rx=1\r\r\n[temp]\nkorr=31\n" },
    { "lone_cr_value_stays_when_section_added", "[a]\nx=1\r", "[a]\nx=1\r\r\n[temp]\nkorr=31\n" },
    { "lone_cr_value_stays_when_key_added", "[temp]\nx=1\r", "[temp]\nx=1\r\r\nkorr=31\n" },
    { "commented_key_left_alone", ";korr=5\n[temp]\n;korr=6\n", ";korr=5\n[temp]\nkorr=31\n;korr=6\n" },
    { "binary_bytes_kept", Bytes("\0\xFF[temp]\nkorr=5\n\x80"),
        Bytes("\0\xFF[temp]\nkorr=5\n\x80\n[temp]\nkorr=31\n") },
};

class WithValueTest : public testing::TestWithParam<EditCase> { };

TEST_P(WithValueTest, ChangesOnlyTheValue)
{
    const std::string after = WithValue(GetParam().before, "temp", "korr", "31");
    EXPECT_EQ(after, GetParam().after);
    EXPECT_EQ(FindValue(after, "temp", "korr"), "31");
}

INSTANTIATE_TEST_SUITE_P(Rows, WithValueTest, testing::ValuesIn(kEditCases),
    [](const testing::TestParamInfo<EditCase>& row) { return std::string(row.param.name); });

struct LineEndCase {
    const char* name;
    std::string before;
    const char* newFileEnding;
    std::string after;
};

// The file's own line ending wins; the new file's ending counts only where
// the file has none yet.
const LineEndCase kLineEndCases[] = {
    { "empty_file_crlf", "", "\r\n", "[temp]\r\nkorr=31\r\n" },
    { "empty_file_lf", "", "\n", "[temp]\nkorr=31\n" },
    { "only_byte_order_mark_crlf", "\xEF\xBB\xBF", "\r\n", "\xEF\xBB\xBF[temp]\r\nkorr=31\r\n" },
    { "one_line_without_ending_crlf", "[temp]", "\r\n", "[temp]\r\nkorr=31\r\n" },
    { "one_line_without_ending_lf", "[a]", "\n", "[a]\n[temp]\nkorr=31\n" },
    { "lf_file_stays_lf", "[a]\nx=1", "\r\n", "[a]\nx=1\n[temp]\nkorr=31\n" },
    { "crlf_file_stays_crlf", "[a]\r\nx=1\r\n", "\n", "[a]\r\nx=1\r\n[temp]\r\nkorr=31\r\n" },
    { "first_line_crlf_then_lf", "[temp]\r\na=1\n", "\n", "[temp]\r\na=1\nkorr=31\r\n" },
    { "first_line_lf_then_crlf", "[temp]\na=1\r\n", "\r\n", "[temp]\na=1\r\nkorr=31\n" },
    { "value_replaced_keeps_its_ending", "[temp]\nkorr=5\n", "\r\n", "[temp]\nkorr=31\n" },
    { "lone_cr_line_crlf", "[a]\rx=1\r", "\r\n", "[a]\rx=1\r\r\n[temp]\r\nkorr=31\r\n" },
};

class WithValueLineEndTest : public testing::TestWithParam<LineEndCase> { };

TEST_P(WithValueLineEndTest, AddedLinesEndLikeTheFirstLineOrAsANewFile)
{
    const std::string after = WithValue(GetParam().before, "temp", "korr", "31", GetParam().newFileEnding);
    EXPECT_EQ(after, GetParam().after);
    EXPECT_EQ(FindValue(after, "temp", "korr"), "31");
}

INSTANTIATE_TEST_SUITE_P(Rows, WithValueLineEndTest, testing::ValuesIn(kLineEndCases),
    [](const testing::TestParamInfo<LineEndCase>& row) { return std::string(row.param.name); });

TEST(WithValue, EveryOtherKeyReadsAsBefore)
{
    const std::string before = "; settings\n[a]\nx=1\n[temp]\nother= two \nkorr=5\n[A]\ny=\"3\"\n";
    const std::string after = WithValue(before, "temp", "korr", "-2147483648");
    EXPECT_EQ(FindValue(after, "temp", "korr"), "-2147483648");
    EXPECT_EQ(FindValue(after, "a", "x"), "1");
    EXPECT_EQ(FindValue(after, "a", "y"), "3");
    EXPECT_EQ(FindValue(after, "temp", "other"), "two ");
}

TEST(WithValue, LastValueEndingInCarriageReturnReadsAsBefore)
{
    for (const std::string before : { "[a]\nx=1\r", "[temp]\nx=1\r" }) {
        const std::string after = WithValue(before, "temp", "korr", "31");
        EXPECT_EQ(FindValue(after, before.starts_with("[a]") ? "a" : "temp", "x"), "1\r") << before;
    }
}

TEST(WithValue, VeryLongValueIsReplacedWhole)
{
    const std::string longValue(100000, '7');
    const std::string before = "[temp]\nkorr=" + longValue + "\n[b]\nc=2\n";
    EXPECT_EQ(FindValue(before, "temp", "korr"), longValue);
    EXPECT_EQ(WithValue(before, "temp", "korr", "1"), "[temp]\nkorr=1\n[b]\nc=2\n");
}

} // namespace
