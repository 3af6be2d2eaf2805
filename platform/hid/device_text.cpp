#include "platform/hid/device_text.h"

#include <cstdint>

namespace platform::hid {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at the front of `text` and drops its bytes from it.
// Overlong forms, surrogates and values past U+10FFFF count as malformed; a
// malformed sequence gives U+FFFD and drops one byte.
char32_t TakeCodePoint(std::string_view& text)
{
    const auto lead = static_cast<std::uint8_t>(text.front());
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        text.remove_prefix(1);
        return kReplacementCharacter;
    }
    if (text.size() < length) {
        text.remove_prefix(1);
        return kReplacementCharacter;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto continuation = static_cast<std::uint8_t>(text[index]);
        if ((continuation & 0xC0) != 0x80) {
            text.remove_prefix(1);
            return kReplacementCharacter;
        }
        value = (value << 6) | (continuation & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        text.remove_prefix(1);
        return kReplacementCharacter;
    }
    text.remove_prefix(length);
    return value;
}

void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::u16string DeviceText(std::string_view utf8)
{
    std::u16string text;
    while (!utf8.empty()) {
        const char32_t value = TakeCodePoint(utf8);
        if (value == 0)
            break;
        const std::size_t units = value < 0x10000 ? 1 : 2;
        if (text.size() + units > kDeviceTextLimit)
            break;
        if (units == 1) {
            text += static_cast<char16_t>(value);
        } else {
            const char32_t offset = value - 0x10000;
            text += static_cast<char16_t>(0xD800 + (offset >> 10));
            text += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return text;
}

std::string Utf8Text(std::u16string_view text)
{
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index];
        if (IsHighSurrogate(unit) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])) {
            AppendUtf8(out,
                0x10000 + ((char32_t { unit } - 0xD800) << 10) + (char32_t { text[index + 1] } - 0xDC00));
            ++index;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

bool SerialNumberStands(std::u16string_view serial, std::optional<std::u16string_view> indexZero)
{
    if (!indexZero || indexZero->empty())
        return false;
    for (std::size_t position = 0; position < indexZero->size(); ++position) {
        const char16_t serialUnit = position < serial.size() ? serial[position] : u'\0';
        if (serialUnit != (*indexZero)[position])
            return true;
    }
    return false;
}

} // namespace platform::hid
