#pragma once

#include <string>
#include <string_view>

namespace settings {

// The settings file beside the executable: its path with the last extension
// of the file name replaced by ".ini", or ".ini" appended when it has none.
// The extension starts at the last dot after the last "/"; a dot in a folder
// name is left alone. On this system "\" and ":" are ordinary characters of a
// name, not separators. An empty path (the executable's path unknown) gives
// an empty path: no settings file, rather than one in whatever folder the
// program was started from.
[[nodiscard]] std::string SettingsFilePath(std::string_view executablePath);

} // namespace settings
