// The settings file's format: for any file content, writing a value under a
// section and key and reading it back gives the value, every line of the file
// but the key's own survives in order, and every other key reads as before.

#include "platform/ini/ini_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the failing case was, with every byte outside printable ASCII escaped.
std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (unsigned char c : text) {
        char code[8];
        if (c >= 0x20 && c < 0x7F && c != '\\')
            escaped.push_back(static_cast<char>(c));
        else
            escaped.append(code, static_cast<std::size_t>(std::snprintf(code, sizeof code, "\\x%02X", c)));
    }
    return escaped;
}

struct Case {
    std::string section, key, value, content, written;
};

void Require(bool condition, const char* what, const Case& failing)
{
    if (!condition) {
        std::fprintf(stderr, "settings file format: %s\n[%s] %s=%s\nbefore: %s\nafter:  %s\n", what,
            failing.section.c_str(), failing.key.c_str(), failing.value.c_str(),
            Escaped(failing.content).c_str(), Escaped(failing.written).c_str());
        std::abort();
    }
}

// A short name from few letters in either case, so that names in the fuzzed
// content match it often.
std::string FuzzedName(FuzzedDataProvider& input)
{
    static constexpr char kLetters[] = "aAbBkK";
    std::string name;
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 3);
    for (std::size_t index = 0; index < length; ++index)
        name.push_back(kLetters[input.ConsumeIntegralInRange<std::size_t>(0, sizeof kLetters - 2)]);
    return name;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[index]) != lower(b[index]))
            return false;
    }
    return true;
}

// The lines of a content without their endings ("\n", or "\r\n"), after a
// UTF-8 byte-order mark at the start, which belongs to no line.
std::vector<std::string_view> Lines(std::string_view content)
{
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

// Whether `before` is `after` with one line changed, one line added, or two
// lines added at the end; every line that is left stays in its order.
bool OnlyTheKeyLineChanged(
    const std::vector<std::string_view>& before, const std::vector<std::string_view>& after)
{
    if (after.size() == before.size()) {
        int differing = 0;
        for (std::size_t index = 0; index < before.size(); ++index)
            differing += before[index] != after[index];
        return differing <= 1;
    }
    if (after.size() == before.size() + 1) {
        std::size_t index = 0;
        while (index < before.size() && before[index] == after[index])
            ++index;
        for (; index < before.size(); ++index) {
            if (before[index] != after[index + 1])
                return false;
        }
        return true;
    }
    if (after.size() == before.size() + 2) {
        for (std::size_t index = 0; index < before.size(); ++index) {
            if (before[index] != after[index])
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = FuzzedName(input);
    const std::string key = FuzzedName(input);
    const std::string otherSection = FuzzedName(input);
    const std::string otherKey = FuzzedName(input);
    // The values the program writes: a 32-bit number in decimal.
    const std::string value = std::to_string(input.ConsumeIntegral<std::int32_t>());
    const std::string content = input.ConsumeRemainingBytesAsString();

    const std::string written = platform::ini::WithValue(content, section, key, value);
    const Case current { section, key, value, content, written };
    Require(platform::ini::FindValue(written, section, key) == value, "the value written does not read back",
        current);
    Require(OnlyTheKeyLineChanged(Lines(content), Lines(written)), "a line other than the key's changed",
        current);
    if (!(SameIgnoringCase(section, otherSection) && SameIgnoringCase(key, otherKey))) {
        Require(platform::ini::FindValue(written, otherSection, otherKey)
                == platform::ini::FindValue(content, otherSection, otherKey),
            "another key reads differently after the write", current);
    }
    // Writing again over the written content changes nothing more.
    Require(platform::ini::WithValue(written, section, key, value) == written,
        "a second write changed the file", current);
    return 0;
}
