#include "platform/ini/ini_text.h"

#include <cstddef>

namespace platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

bool SameName(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

enum class LineKind { Other, Header, Key };

// One line of the file, as offsets into the content.
struct Line {
    std::size_t begin = 0;
    std::size_t textEnd = 0; // where the line ending starts
    std::size_t end = 0; // after the line ending
    LineKind kind = LineKind::Other;
    std::string_view name; // section name of a header, key name of a key line
    std::size_t valueBegin = 0; // key lines: the value runs from here to textEnd
};

Line ReadLine(std::string_view content, std::size_t begin)
{
    Line line;
    line.begin = begin;
    const std::size_t newline = content.find('\n', begin);
    if (newline == std::string_view::npos) {
        line.textEnd = line.end = content.size();
    } else {
        line.end = newline + 1;
        line.textEnd = newline > begin && content[newline - 1] == '\r' ? newline - 1 : newline;
    }

    const std::string_view text = content.substr(begin, line.textEnd - begin);
    const std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || text[start] == ';')
        return line;
    if (text[start] == '[') {
        const std::size_t close = text.find(']', start);
        if (close != std::string_view::npos) {
            line.kind = LineKind::Header;
            line.name = TrimBlanks(text.substr(start + 1, close - start - 1));
        }
        return line;
    }
    const std::size_t equals = text.find('=', start);
    if (equals == std::string_view::npos)
        return line;
    line.name = TrimBlanks(text.substr(start, equals - start));
    if (line.name.empty())
        return line;
    line.kind = LineKind::Key;
    const std::size_t valueStart = text.find_first_not_of(kBlanks, equals + 1);
    line.valueBegin = begin + (valueStart == std::string_view::npos ? text.size() : valueStart);
    return line;
}

// Where a key is, or where it would go.
struct KeyPlace {
    std::optional<Line> keyLine;
    // The last key line (or the header) of the section's first appearance.
    std::optional<Line> lastLineOfSection;
};

KeyPlace FindKey(std::string_view content, std::string_view section, std::string_view key)
{
    KeyPlace place;
    bool inSection = false;
    bool firstAppearanceOver = false;
    std::size_t position = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (position < content.size()) {
        const Line line = ReadLine(content, position);
        position = line.end;
        if (line.kind == LineKind::Header) {
            if (inSection)
                firstAppearanceOver = true;
            inSection = SameName(line.name, section);
            if (inSection && !firstAppearanceOver)
                place.lastLineOfSection = line;
        } else if (line.kind == LineKind::Key && inSection) {
            if (SameName(line.name, key)) {
                place.keyLine = line;
                return place;
            }
            if (!firstAppearanceOver)
                place.lastLineOfSection = line;
        }
    }
    return place;
}

std::string_view LineEndingOf(std::string_view content, std::string_view newFileEnding)
{
    const std::size_t newline = content.find('\n');
    if (newline == std::string_view::npos)
        return newFileEnding;
    if (newline > 0 && content[newline - 1] == '\r')
        return "\r\n";
    return "\n";
}

// The ending that closes a last line that has none. A "\r" at its end is text
// (a lone "\r" is an ordinary character); "\n" alone would make it part of the
// line ending and change the line, so such a line gets "\r\n".
std::string_view EndingToClose(std::string_view lastLine, std::string_view lineEnding)
{
    return lastLine.ends_with('\r') ? "\r\n" : lineEnding;
}

} // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section, std::string_view key)
{
    const KeyPlace place = FindKey(content, section, key);
    if (!place.keyLine)
        return std::nullopt;
    std::string_view value
        = content.substr(place.keyLine->valueBegin, place.keyLine->textEnd - place.keyLine->valueBegin);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
    std::string_view value, std::string_view newFileEnding)
{
    const KeyPlace place = FindKey(content, section, key);
    std::string result;
    result.reserve(content.size() + section.size() + key.size() + value.size() + 8);

    if (place.keyLine) {
        result.append(content.substr(0, place.keyLine->valueBegin));
        result.append(value);
        result.append(content.substr(place.keyLine->textEnd));
        return result;
    }

    const std::string_view lineEnding = LineEndingOf(content, newFileEnding);
    if (place.lastLineOfSection) {
        const Line& after = *place.lastLineOfSection;
        result.append(content.substr(0, after.end));
        if (after.end == after.textEnd) // the section's last line was the file's last, without an ending
            result.append(EndingToClose(content.substr(after.begin, after.end - after.begin), lineEnding));
        result.append(key).append("=").append(value).append(lineEnding);
        result.append(content.substr(after.end));
        return result;
    }

    result.append(content);
    const std::size_t bodyStart = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    if (content.size() > bodyStart && content.back() != '\n')
        result.append(EndingToClose(content, lineEnding));
    result.append("[").append(section).append("]").append(lineEnding);
    result.append(key).append("=").append(value).append(lineEnding);
    return result;
}

} // namespace platform::ini
