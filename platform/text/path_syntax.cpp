#include "platform/text/path_syntax.h"

namespace platform::text {

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::size_t FileNameStart(std::string_view path, const PathSyntax& syntax)
{
    const std::size_t separator = path.find_last_of(syntax.separators);
    if (separator != std::string_view::npos)
        return separator + 1;
    if (syntax.driveLetters && path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':')
        return 2;
    return 0;
}

} // namespace platform::text
