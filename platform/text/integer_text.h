#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::text {

// Reads a whole text as a signed 32-bit integer: leading spaces, one optional
// sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or
// "0X" (at most 8 significant, read as a two's-complement pattern). Returns
// nullopt when the text is refused: empty, a second sign, a blank after the
// sign, no digit, a decimal value outside the 32-bit range, or anything after
// the digits, a trailing blank included.
[[nodiscard]] std::optional<std::int32_t> ParseIntegerText(std::string_view text);

// The same rule, with the refused case read as `fallback`.
[[nodiscard]] std::int32_t IntegerTextOr(std::string_view text, std::int32_t fallback);

} // namespace platform::text
