#include "platform/hid/linux/sysfs_text.h"

#include <charconv>
#include <limits>

namespace platform::hid::hidraw {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Returns the length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // No overlong forms (E0 80..9F) and no UTF-16 surrogates (ED A0..BF).
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // No overlong forms (F0 80..8F) and nothing above U+10FFFF (F4 90..).
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// Returns the hexadecimal number that is the whole of `digits`, or nullopt.
std::optional<std::uint32_t> ParseHex(std::string_view digits)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string AttributeText(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    if (raw.ends_with('\n'))
        raw.remove_suffix(1);
    std::string text;
    text.reserve(raw.size());
    while (!raw.empty()) {
        const std::size_t length = Utf8SequenceLength(raw);
        if (length == 0) {
            text += kReplacementCharacter;
            raw.remove_prefix(1);
        } else {
            text += raw.substr(0, length);
            raw.remove_prefix(length);
        }
    }
    return text;
}

std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key)
{
    while (!uevent.empty()) {
        const std::size_t lineEnd = uevent.find('\n');
        const std::string_view line = uevent.substr(0, lineEnd);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return line.substr(key.size() + 1);
        if (lineEnd == std::string_view::npos)
            break;
        uevent.remove_prefix(lineEnd + 1);
    }
    return std::nullopt;
}

std::optional<HidId> ParseHidId(std::string_view value)
{
    const std::size_t firstColon = value.find(':');
    const std::size_t secondColon
        = value.find(':', firstColon == std::string_view::npos ? value.size() : firstColon + 1);
    if (secondColon == std::string_view::npos)
        return std::nullopt;
    const auto bus = ParseHex(value.substr(0, firstColon));
    const auto vendor = ParseHex(value.substr(firstColon + 1, secondColon - firstColon - 1));
    const auto product = ParseHex(value.substr(secondColon + 1));
    constexpr std::uint32_t kLargest16 = std::numeric_limits<std::uint16_t>::max();
    if (!bus || !vendor || !product || *vendor > kLargest16 || *product > kLargest16)
        return std::nullopt;
    return HidId { *bus, static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product) };
}

std::optional<unsigned> HidrawNumber(std::string_view name)
{
    constexpr std::string_view kPrefix = "hidraw";
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

} // namespace platform::hid::hidraw
