#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// When the field raises OnChange: once for every change of its text, however
// it was made (typing, a paste, a step, SetValue), and never for a text that
// is the one already shown, such as SetValue of the value shown.
class TextChanges {
public:
    explicit TextChanges(std::string shown)
        : m_shown(std::move(shown))
    {
    }

    // The field's text is now `text`: whether that is a change to raise.
    [[nodiscard]] bool Changed(std::string_view text);

private:
    std::string m_shown;
};

} // namespace platform::ui
