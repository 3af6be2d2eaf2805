#pragma once

#include "platform/text/path_syntax.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

// The window program's settings file as the reader finds it: zentio-thermo.ini
// in the folder of the reader's own executable (the window program keeps it
// beside itself, and the two are installed side by side). Empty when the
// executable's path is unknown.
[[nodiscard]] std::string CorrectionFilePath(
    std::string_view executablePath, const platform::text::PathSyntax& syntax = platform::text::kSystemPaths);

// The stored correction: key korr of section temp by the integer text rule,
// 0 when the file, the key or a readable value is missing (the window
// program's rules, its size limit and link rule included). Only reads.
[[nodiscard]] std::int32_t ReadStoredCorrection(const std::string& path);

} // namespace reader
