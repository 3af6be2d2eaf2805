#include "platform/ui/spin_rules.h"

#include "platform/text/integer_text.h"
#include "platform/text/utf8.h"

#include <algorithm>
#include <limits>

namespace platform::ui {

namespace {

// C0 and C1 controls and DEL: what editing keys (Backspace, Enter, Tab, Escape) type.
bool IsControlCharacter(char32_t character)
{
    return character < U' ' || (character >= U'\x7F' && character < U'\xA0');
}

bool Contains(std::string_view text, char32_t wanted)
{
    while (!text.empty()) {
        const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(text);
        if (sequence.codePoint == wanted)
            return true;
        text.remove_prefix(sequence.length);
    }
    return false;
}

} // namespace

bool AcceptsTypedText(std::string_view typed, std::string_view decimalSeparator)
{
    while (!typed.empty()) {
        const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(typed);
        typed.remove_prefix(sequence.length);
        const char32_t character = sequence.codePoint;
        if (IsControlCharacter(character))
            continue;
        const bool accepted = (character >= U'0' && character <= U'9') || character == U'+'
            || character == U'-' || Contains(decimalSeparator, character);
        if (!accepted)
            return false;
    }
    return true;
}

std::int32_t BoundedValue(std::int64_t value, std::int32_t minValue, std::int32_t maxValue)
{
    if (minValue != maxValue)
        value = std::clamp<std::int64_t>(value, minValue, maxValue);
    // NOTE: a step beyond the 32-bit range stays at its end rather than wrapping around.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t SteppedValue(
    std::string_view text, std::int32_t minValue, std::int32_t maxValue, std::int32_t increment, bool up)
{
    const std::int64_t step = up ? std::int64_t { increment } : -std::int64_t { increment };
    return BoundedValue(
        std::int64_t { platform::text::IntegerTextOr(text, minValue) } + step, minValue, maxValue);
}

bool TextChanges::Changed(std::string_view text)
{
    if (text == m_shown)
        return false;
    m_shown = text;
    return true;
}

} // namespace platform::ui
