#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bench {

// The pixels a reading takes at the least: the smallest reading the start-up
// benchmark looks for ("0 °C" in a bare label's default font at 96 dpi) inks
// about 100 of them, the program's some 5,000; a window filled with its
// background inks none.
inline constexpr std::size_t kReadingMinimumInk = 40;

// Whether a reading is drawn in a rectangle of pixels (`width` to a row, top
// row first, each pixel as the server gives it): its top row is one colour, the
// rectangle's background, which a reading drawn inside the rectangle never
// reaches, and at least kReadingMinimumInk pixels differ from that colour. A
// window not drawn yet shows what lay beneath it, a solid frame or the root's
// weave, whose top row is not one colour; false for an empty rectangle.
[[nodiscard]] bool ReadingDrawn(std::span<const std::uint32_t> pixels, std::size_t width);

} // namespace bench
