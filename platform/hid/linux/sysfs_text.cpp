#include "platform/hid/linux/sysfs_text.h"

#include "platform/text/utf8.h"

#include <charconv>
#include <limits>

namespace platform::hid::hidraw {

namespace {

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
        const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(raw);
        if (sequence.wellFormed)
            text += raw.substr(0, sequence.length);
        else
            platform::text::AppendUtf8(text, platform::text::kReplacementCharacter);
        raw.remove_prefix(sequence.length);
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
