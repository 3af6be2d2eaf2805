#pragma once

#include "platform/text/path_syntax.h"

#include <string>
#include <string_view>

namespace platform::ui {

// The application's own name, taken from its executable: the file name up to
// its first dot, the first letter as it stands and every later letter in lower
// case ("Zentio-Thermo.bin" gives "zentio-thermo", "ZENTIO" gives "Zentio").
// UTF-8 text; letters outside ASCII, Latin-1 and basic Cyrillic stay as they are.
// The file name follows the last folder separator of `syntax` (on Windows "\",
// "/" or a drive letter: "C:\Zentio\ZENTIO.EXE" gives "Zentio").
[[nodiscard]] std::string ApplicationTitle(
    std::string_view executablePath, const platform::text::PathSyntax& syntax = platform::text::kSystemPaths);

} // namespace platform::ui
