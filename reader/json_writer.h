#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

// One JSON object, written as its members are added, in that order.
//
// NOTE: written here rather than taken from a JSON library because the
// reader's neutral files include only the standard library (the layering
// rule), and all the reader needs is strings and integers out: an escaper of
// forty lines. Its output is read back by a real parser in the tests.
class JsonObject {
public:
    void Add(std::string_view key, std::string_view text);
    void Add(std::string_view key, std::int64_t number);
    void AddBoolean(std::string_view key, bool value);

    // The object's text, "{...}", on one line.
    [[nodiscard]] std::string Text() const { return m_text + "}"; }

private:
    void Key(std::string_view key);

    std::string m_text = "{";
};

// The text as a JSON string, quotes included: '"', '\\' and every control
// character escaped, each byte that starts no well-formed UTF-8 sequence
// replaced by U+FFFD, everything else as it is.
[[nodiscard]] std::string JsonString(std::string_view text);

} // namespace reader
