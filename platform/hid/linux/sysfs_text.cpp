#include "platform/hid/linux/sysfs_text.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <vector>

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

// Where each line of a uevent file starts.
std::vector<std::size_t> LineStarts(std::string_view uevent)
{
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start < uevent.size();) {
        starts.push_back(start);
        const std::size_t lineEnd = uevent.find('\n', start);
        if (lineEnd == std::string_view::npos)
            break;
        start = lineEnd + 1;
    }
    return starts;
}

bool LineHasKey(std::string_view uevent, std::size_t lineStart, std::string_view key)
{
    const std::string_view line = uevent.substr(lineStart);
    return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
}

} // namespace

std::string DeviceStringText(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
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

std::string AttributeText(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    if (raw.ends_with('\n'))
        raw.remove_suffix(1);
    return DeviceStringText(raw);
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

HidUevent ParseHidUevent(std::string_view uevent)
{
    constexpr std::string_view kName = "HID_NAME";
    constexpr std::string_view kPhys = "HID_PHYS";
    constexpr std::string_view kUniq = "HID_UNIQ";
    const std::vector<std::size_t> lines = LineStarts(uevent);
    const auto valueAt
        = [&](std::size_t lineStart, std::string_view key) { return lineStart + key.size() + 1; };

    HidUevent keys;
    const auto nameLine
        = std::ranges::find_if(lines, [&](std::size_t at) { return LineHasKey(uevent, at, kName); });
    for (auto line = lines.begin(); line != nameLine && !keys.hidId; ++line) {
        if (LineHasKey(uevent, *line, "HID_ID"))
            keys.hidId = uevent.substr(
                valueAt(*line, "HID_ID"), uevent.find('\n', *line) - valueAt(*line, "HID_ID"));
    }
    if (nameLine == lines.end())
        return keys;

    // MODALIAS is the kernel's last line and its value the kernel's own: the
    // last such line closes the texts, wherever a device text held another.
    std::size_t textsEnd = uevent.ends_with('\n') ? uevent.size() - 1 : uevent.size();
    const auto afterName = std::next(nameLine);
    const auto closing
        = std::find_if(std::make_reverse_iterator(lines.end()), std::make_reverse_iterator(afterName),
            [&](std::size_t at) { return LineHasKey(uevent, at, "MODALIAS"); });
    const auto textLinesEnd = closing.base() == afterName ? lines.end() : std::prev(closing.base());
    if (textLinesEnd != lines.end())
        textsEnd = *textLinesEnd - 1;

    std::vector<std::size_t> physLines;
    std::vector<std::size_t> uniqLines;
    for (auto line = afterName; line != textLinesEnd; ++line) {
        if (LineHasKey(uevent, *line, kPhys))
            physLines.push_back(*line);
        else if (LineHasKey(uevent, *line, kUniq))
            uniqLines.push_back(*line);
    }
    // HID_PHYS comes before HID_UNIQ: only such a pair of lines can be the
    // kernel's own. Where one key has no line at all, the other alone decides.
    std::vector<std::size_t> physCandidates;
    std::vector<std::size_t> uniqCandidates;
    if (physLines.empty() || uniqLines.empty()) {
        physCandidates = physLines;
        uniqCandidates = uniqLines;
    } else {
        std::ranges::copy_if(physLines, std::back_inserter(physCandidates),
            [&](std::size_t at) { return at < uniqLines.back(); });
        std::ranges::copy_if(uniqLines, std::back_inserter(uniqCandidates),
            [&](std::size_t at) { return at > physLines.front(); });
        if (physCandidates.empty())
            return keys;
    }
    const bool physKnown = physCandidates.size() == 1;
    const bool uniqKnown = uniqCandidates.size() == 1;
    const auto text = [&](std::size_t from, std::size_t to) { return uevent.substr(from, to - from); };

    // Each text runs up to the line of the next key present.
    const std::size_t nameValue = valueAt(*nameLine, kName);
    if (physLines.empty() && uniqLines.empty())
        keys.name = text(nameValue, textsEnd);
    else if (!physLines.empty() ? physKnown : uniqKnown)
        keys.name
            = text(nameValue, (!physLines.empty() ? physCandidates.front() : uniqCandidates.front()) - 1);

    if (physLines.empty())
        keys.phys = std::string_view();
    else if (physKnown && (uniqLines.empty() || uniqKnown))
        keys.phys = text(valueAt(physCandidates.front(), kPhys),
            uniqLines.empty() ? textsEnd : uniqCandidates.front() - 1);

    if (uniqLines.empty())
        keys.uniq = std::string_view();
    else if (uniqKnown)
        keys.uniq = text(valueAt(uniqCandidates.front(), kUniq), textsEnd);
    return keys;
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
