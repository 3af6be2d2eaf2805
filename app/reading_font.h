#pragma once

#include <cstdint>

// The reading's font size in points for a reading `temHeight` pixels high:
// 72 points at the design height of 110 pixels, in proportion, cut toward zero.
[[nodiscard]] std::int32_t ReadingFontPoints(std::int32_t temHeight);
