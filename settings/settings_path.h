#pragma once

#include <string>
#include <string_view>

namespace settings {

// The settings file beside the executable: its path with the last extension
// of the file name replaced by ".ini", or ".ini" appended when it has none.
[[nodiscard]] std::string SettingsFilePath(std::string_view executablePath);

} // namespace settings
