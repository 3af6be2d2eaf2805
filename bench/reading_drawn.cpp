#include "bench/reading_drawn.h"

#include <algorithm>

namespace bench {

bool ReadingDrawn(std::span<const std::uint32_t> pixels, std::size_t width)
{
    if (width == 0 || pixels.size() < width)
        return false;
    const std::uint32_t background = pixels.front();
    const auto topRow = pixels.first(width);
    if (!std::ranges::all_of(topRow, [background](std::uint32_t pixel) { return pixel == background; }))
        return false;
    const auto ink
        = std::ranges::count_if(pixels, [background](std::uint32_t pixel) { return pixel != background; });
    return static_cast<std::size_t>(ink) >= kReadingMinimumInk;
}

} // namespace bench
