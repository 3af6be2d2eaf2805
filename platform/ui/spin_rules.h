#pragma once

#include <cstdint>
#include <string_view>

// The spin field's rules, the same on every system.
namespace platform::ui {

// Whether typed text may go into the field: digits, "+", "-" and the
// characters of the locale's decimal separator; control characters (the
// keys' own, such as Backspace) pass. UTF-8.
[[nodiscard]] bool AcceptsTypedText(std::string_view typed, std::string_view decimalSeparator);

// The value one step from `text` (by the integer text rule, `minValue` when
// refused), `increment` up or down, held within [minValue, maxValue] when
// they differ and within the 32-bit range always (a step past its end stays
// at the end).
[[nodiscard]] std::int32_t SteppedValue(
    std::string_view text, std::int32_t minValue, std::int32_t maxValue, std::int32_t increment, bool up);

// SetValue's value held within the bounds when there are any.
[[nodiscard]] std::int32_t BoundedValue(std::int64_t value, std::int32_t minValue, std::int32_t maxValue);

} // namespace platform::ui
