#include "reader/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct StringCase {
    const char* name;
    std::string text;
    std::string json;
    // What a JSON parser reads back.
    std::string parsed;
};

const StringCase kStrings[] = {
    { "plain", "Zentio", "\"Zentio\"", "Zentio" },
    { "empty", "", "\"\"", "" },
    { "quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c" },
    { "short_escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t" },
    { "other_controls_as_u00xx", std::string("\x01\x1F\0", 3), "\"\\u0001\\u001f\\u0000\"",
        std::string("\x01\x1F\0", 3) },
    { "delete_and_slash_as_they_are", "\x7F/", "\"\x7F/\"", "\x7F/" },
    { "utf8_kept", "°C Термометр \xF0\x9F\x8C\xA1", "\"°C Термометр \xF0\x9F\x8C\xA1\"",
        "°C Термометр \xF0\x9F\x8C\xA1" },
    { "stray_byte_replaced",
        "a\xFF"
        "b",
        "\"a\xEF\xBF\xBD"
        "b\"",
        "a\xEF\xBF\xBD"
        "b" },
    { "cut_sequence_replaced", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD" },
    { "surrogate_replaced_per_byte", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    { "overlong_replaced", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD" },
};

class JsonStringTest : public testing::TestWithParam<StringCase> { };

TEST_P(JsonStringTest, EscapesAndReadsBack)
{
    const StringCase& row = GetParam();
    const std::string json = reader::JsonString(row.text);
    EXPECT_EQ(json, row.json);
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), row.parsed);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonStringTest, testing::ValuesIn(kStrings),
    [](const testing::TestParamInfo<StringCase>& row) { return std::string(row.param.name); });

TEST(JsonObject, MembersInOrder)
{
    reader::JsonObject object;
    EXPECT_EQ(object.Text(), "{}");
    object.Add("text", "x\"y");
    object.Add("lowest", std::int64_t { -2147483921 });
    object.Add("highest", std::int64_t { 6442450669 });
    object.AddBoolean("yes", true);
    object.AddBoolean("no", false);
    EXPECT_EQ(object.Text(),
        "{\"text\":\"x\\\"y\",\"lowest\":-2147483921,\"highest\":6442450669,\"yes\":true,\"no\":false}");
    const auto parsed = nlohmann::json::parse(object.Text());
    EXPECT_EQ(parsed["highest"].get<std::int64_t>(), 6442450669);
    EXPECT_EQ(parsed["no"].get<bool>(), false);
}

} // namespace
