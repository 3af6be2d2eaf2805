// A window not drawn yet must not pass for one that shows its reading: what
// the start-up benchmark times ends at the first image this rule accepts.

#include "bench/reading_drawn.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWidth = 294;
constexpr std::size_t kHeight = 110;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kLime = 0x00ff00;
constexpr std::uint32_t kWindow = 0xefefef;
constexpr std::uint32_t kText = 0x000000;

std::vector<std::uint32_t> Filled(std::uint32_t colour)
{
    return std::vector<std::uint32_t>(kWidth * kHeight, colour);
}

// `count` pixels of `colour` from the middle row on, as a reading centred in its label.
std::vector<std::uint32_t> Inked(std::uint32_t background, std::uint32_t colour, std::size_t count)
{
    auto pixels = Filled(background);
    for (std::size_t pixel = 0; pixel < count; ++pixel)
        pixels[(kHeight / 2) * kWidth + pixel] = colour;
    return pixels;
}

// What Xvfb's root shows where no window has drawn: its two-colour weave.
std::vector<std::uint32_t> Weave()
{
    auto pixels = Filled(kBlack);
    for (std::size_t row = 0; row < kHeight; ++row) {
        for (std::size_t column = 0; column < kWidth; ++column) {
            if ((row + column) % 2 == 0)
                pixels[row * kWidth + column] = 0xffffff;
        }
    }
    return pixels;
}

struct Case {
    std::string name;
    std::vector<std::uint32_t> pixels;
    std::size_t width;
    bool drawn;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class ReadingDrawnTest : public testing::TestWithParam<Case> { };

TEST_P(ReadingDrawnTest, TellsADrawnReadingFromAnUndrawnWindow)
{
    EXPECT_EQ(bench::ReadingDrawn(GetParam().pixels, GetParam().width), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadingDrawnTest,
    testing::Values(Case { "ProgramLimeOnBlack", Inked(kBlack, kLime, 4983), kWidth, true },
        Case { "BareLabelTextOnWindowColour", Inked(kWindow, kText, 106), kWidth, true },
        Case { "JustTheLeastInk", Inked(kWindow, kText, bench::kReadingMinimumInk), kWidth, true },
        Case { "FilledWithItsBackground", Filled(kBlack), kWidth, false },
        Case { "FewStrayPixels", Inked(kWindow, kText, bench::kReadingMinimumInk - 1), kWidth, false },
        Case { "RootWeaveBeneathAnUndrawnWindow", Weave(), kWidth, false },
        Case { "NoPixels", {}, kWidth, false },
        Case { "ShorterThanARow", Inked(kBlack, kLime, 10), kWidth* kHeight + 1, false },
        Case { "NoWidth", Inked(kBlack, kLime, 4983), 0, false }),
    [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
