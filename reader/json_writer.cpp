#include "reader/json_writer.h"

#include "platform/text/utf8.h"

namespace reader {

std::string JsonString(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte >= 0x80) {
            const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(text);
            if (sequence.wellFormed)
                quoted.append(text.substr(0, sequence.length));
            else
                platform::text::AppendUtf8(quoted, platform::text::kReplacementCharacter);
            text.remove_prefix(sequence.length);
            continue;
        }
        text.remove_prefix(1);
        switch (byte) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20) {
                quoted += "\\u00";
                quoted.push_back(kDigits[byte >> 4]);
                quoted.push_back(kDigits[byte & 0xF]);
            } else {
                quoted.push_back(static_cast<char>(byte));
            }
        }
    }
    quoted.push_back('"');
    return quoted;
}

void JsonObject::Key(std::string_view key)
{
    if (m_text.size() > 1)
        m_text.push_back(',');
    m_text += JsonString(key);
    m_text.push_back(':');
}

void JsonObject::Add(std::string_view key, std::string_view text)
{
    Key(key);
    m_text += JsonString(text);
}

void JsonObject::Add(std::string_view key, std::int64_t number)
{
    Key(key);
    m_text += std::to_string(number);
}

void JsonObject::AddBoolean(std::string_view key, bool value)
{
    Key(key);
    m_text += value ? "true" : "false";
}

} // namespace reader
