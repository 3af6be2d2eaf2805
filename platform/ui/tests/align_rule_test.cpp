#include "platform/ui/align_rule.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ui::AlignBounds;
using platform::ui::AlignedControl;
using platform::ui::Bounds;
using platform::ui::RightAnchoredWidth;
using platform::ui::TAlign;

// The main window's controls, in the order they are made: a client control,
// a control that stays put, one along the bottom and one along the top.
std::vector<AlignedControl> WindowControls(Bounds clientBefore)
{
    return {
        { TAlign::alClient, clientBefore },
        { TAlign::alNone, { 304, 80, 17, 17 } },
        { TAlign::alBottom, { 0, 143, 294, 19 } },
        { TAlign::alTop, { 0, 0, 294, 33 } },
    };
}

struct AlignCase {
    const char* name;
    int clientWidth;
    int clientHeight;
    Bounds client;
    Bounds bottom;
    Bounds top;

    friend void PrintTo(const AlignCase& row, std::ostream* out)
    {
        *out << row.name << " (clientWidth " << ::testing::PrintToString(row.clientWidth) << ", clientHeight "
             << ::testing::PrintToString(row.clientHeight) << ")";
    }
};

const Bounds kDesignClient { 0, 33, 294, 110 };

const AlignCase kCases[] = {
    { "design_size", 294, 162, { 0, 33, 294, 110 }, { 0, 143, 294, 19 }, { 0, 0, 294, 33 } },
    { "no_frame", 302, 193, { 0, 33, 302, 141 }, { 0, 174, 302, 19 }, { 0, 0, 302, 33 } },
    { "taller_by_110", 294, 272, { 0, 33, 294, 220 }, { 0, 253, 294, 19 }, { 0, 0, 294, 33 } },
    { "wider", 500, 162, { 0, 33, 500, 110 }, { 0, 143, 500, 19 }, { 0, 0, 500, 33 } },
    { "nothing_left_at_52", 294, 52, { 0, 33, 294, 0 }, { 0, 33, 294, 19 }, { 0, 0, 294, 33 } },
    { "one_pixel_left_at_53", 294, 53, { 0, 33, 294, 1 }, { 0, 34, 294, 19 }, { 0, 0, 294, 33 } },
    { "below_52_keeps_the_height", 294, 51, { 0, 33, 294, 110 }, { 0, 32, 294, 19 }, { 0, 0, 294, 33 } },
    { "bottom_above_the_top_edge", 294, 10, { 0, 33, 294, 110 }, { 0, -9, 294, 19 }, { 0, 0, 294, 33 } },
    { "zero_size", 0, 0, { 0, 33, 0, 110 }, { 0, -19, 0, 19 }, { 0, 0, 0, 33 } },
};

class AlignRuleTest : public ::testing::TestWithParam<AlignCase> { };

TEST_P(AlignRuleTest, PlacesTopThenBottomThenClient)
{
    const AlignCase& row = GetParam();
    const std::vector<AlignedControl> controls = WindowControls(kDesignClient);
    const std::vector<Bounds> placed = AlignBounds(row.clientWidth, row.clientHeight, controls);
    ASSERT_EQ(placed.size(), 4U);
    EXPECT_EQ(placed[0], row.client);
    EXPECT_EQ(placed[1], (Bounds { 304, 80, 17, 17 })) << "an unaligned control stays put";
    EXPECT_EQ(placed[2], row.bottom);
    EXPECT_EQ(placed[3], row.top);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlignRuleTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<AlignCase>& row) { return std::string(row.param.name); });

TEST(AlignRule, KeptHeightIsTheOneTheControlHadLast)
{
    // Shrinking in two steps below 52: the height of the first step (1) is kept, not the design height.
    const std::vector<Bounds> atFiftyThree = AlignBounds(294, 53, WindowControls(kDesignClient));
    const std::vector<Bounds> belowIt = AlignBounds(294, 40, WindowControls(atFiftyThree[0]));
    EXPECT_EQ(belowIt[0], (Bounds { 0, 33, 294, 1 }));
}

TEST(AlignRule, SeveralTopControlsStackInTheOrderGiven)
{
    const std::vector<AlignedControl> controls = {
        { TAlign::alTop, { 9, 9, 10, 5 } },
        { TAlign::alClient, { 0, 0, 1, 1 } },
        { TAlign::alTop, { 9, 9, 10, 7 } },
        { TAlign::alBottom, { 9, 9, 10, 3 } },
        { TAlign::alBottom, { 9, 9, 10, 4 } },
    };
    const std::vector<Bounds> placed = AlignBounds(100, 50, controls);
    EXPECT_EQ(placed[0], (Bounds { 0, 0, 100, 5 }));
    EXPECT_EQ(placed[2], (Bounds { 0, 5, 100, 7 }));
    EXPECT_EQ(placed[3], (Bounds { 0, 47, 100, 3 }));
    EXPECT_EQ(placed[4], (Bounds { 0, 43, 100, 4 }));
    EXPECT_EQ(placed[1], (Bounds { 0, 12, 100, 31 }));
}

struct AnchorCase {
    const char* name;
    int clientWidth;
    int left;
    int rightMargin;
    int width;

    friend void PrintTo(const AnchorCase& row, std::ostream* out)
    {
        *out << row.name << " (clientWidth " << ::testing::PrintToString(row.clientWidth) << ", left "
             << ::testing::PrintToString(row.left) << ", rightMargin "
             << ::testing::PrintToString(row.rightMargin) << ", width " << ::testing::PrintToString(row.width)
             << ")";
    }
};

// The correction field: left edge at 152, right edge 11 pixels in from the strip's.
const AnchorCase kAnchorCases[] = {
    { "design_width", 294, 152, 11, 131 },
    { "wider", 500, 152, 11, 337 },
    { "right_edge_meets_the_left", 163, 152, 11, 0 },
    { "narrower_than_the_left_edge", 100, 152, 11, 0 },
    { "no_width_at_all", 0, 152, 11, 0 },
    { "margin_of_zero", 294, 0, 0, 294 },
    { "past_the_right_edge", 294, 152, -20, 162 },
};

class RightAnchorTest : public ::testing::TestWithParam<AnchorCase> { };

TEST_P(RightAnchorTest, KeepsTheRightEdgeItsDistanceInFromTheParents)
{
    const AnchorCase& row = GetParam();
    EXPECT_EQ(RightAnchoredWidth(row.clientWidth, row.left, row.rightMargin), row.width);
}

INSTANTIATE_TEST_SUITE_P(Widths, RightAnchorTest, ::testing::ValuesIn(kAnchorCases),
    [](const ::testing::TestParamInfo<AnchorCase>& row) { return std::string(row.param.name); });

} // namespace
