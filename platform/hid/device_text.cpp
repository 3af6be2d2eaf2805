#include "platform/hid/device_text.h"

#include "platform/text/utf8.h"

#include <cstdint>

namespace platform::hid {

namespace {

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
        const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(utf8);
        utf8.remove_prefix(sequence.length);
        const char32_t value = sequence.codePoint;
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
            platform::text::AppendUtf8(out,
                0x10000 + ((char32_t { unit } - 0xD800) << 10) + (char32_t { text[index + 1] } - 0xDC00));
            ++index;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            platform::text::AppendUtf8(out, platform::text::kReplacementCharacter);
        } else {
            platform::text::AppendUtf8(out, unit);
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
