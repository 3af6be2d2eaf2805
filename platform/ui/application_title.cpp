#include "platform/ui/application_title.h"

#include "platform/text/utf8.h"

#include <cstdint>

namespace platform::ui {

namespace {

char32_t LowerCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    // Latin-1 capitals, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // Cyrillic: Ѐ..Џ and А..Я.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    return c;
}

} // namespace

std::string ApplicationTitle(std::string_view executablePath, const platform::text::PathSyntax& syntax)
{
    std::string_view name = executablePath.substr(platform::text::FileNameStart(executablePath, syntax));
    name = name.substr(0, name.find('.'));

    std::string title;
    bool first = true;
    while (!name.empty()) {
        const platform::text::Utf8Sequence sequence = platform::text::DecodeUtf8Front(name);
        // A byte that starts no well-formed sequence stands for itself.
        if (!sequence.wellFormed || first)
            title.append(name.substr(0, sequence.length));
        else
            platform::text::AppendUtf8(title, LowerCase(sequence.codePoint));
        first = false;
        name.remove_prefix(sequence.length);
    }
    return title;
}

} // namespace platform::ui
