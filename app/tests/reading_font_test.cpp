#include "app/reading_font.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

struct FontCase {
    const char* name;
    std::int32_t temHeight;
    std::int32_t points;

    friend void PrintTo(const FontCase& row, std::ostream* out)
    {
        *out << row.name << " (temHeight " << ::testing::PrintToString(row.temHeight) << ", points "
             << ::testing::PrintToString(row.points) << ")";
    }
};

const FontCase kCases[] = {
    { "taller_by_110", 220, 144 },
    { "design_height", 110, 72 },
    { "cut_toward_zero_not_rounded", 109, 71 },
    { "half_height", 55, 36 },
    { "two_pixels", 2, 1 },
    { "one_pixel", 1, 0 },
    { "nothing_left", 0, 0 },
    { "no_frame_client_area", 141, 92 },
    { "largest_widget", 16777215, 10981449 },
};

class ReadingFontTest : public ::testing::TestWithParam<FontCase> { };

TEST_P(ReadingFontTest, ScalesWithTheHeight)
{
    EXPECT_EQ(ReadingFontPoints(GetParam().temHeight), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Heights, ReadingFontTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<FontCase>& row) { return std::string(row.param.name); });

} // namespace
