#pragma once

#include "platform/text/path_syntax.h"

#include <string>
#include <string_view>

namespace settings {

// The settings file beside the executable: its path with the last extension
// of the file name replaced by ".ini", or ".ini" appended when it has none.
// The extension starts at the last dot of the file name; a dot in a folder
// name is left alone. The file name follows the last folder separator of
// `syntax`: on Linux "/" only ("\" and ":" are ordinary characters of a name),
// on Windows "\" and "/", and a drive letter ("C:") ends the folder part. An
// empty path (the executable's path unknown) gives an empty path: no settings
// file, rather than one in whatever folder the program was started from.
[[nodiscard]] std::string SettingsFilePath(
    std::string_view executablePath, const platform::text::PathSyntax& syntax = platform::text::kSystemPaths);

} // namespace settings
