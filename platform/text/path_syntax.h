#pragma once

#include <cstddef>
#include <string_view>

namespace platform::text {

// How a system's paths separate their folders. The rules that take a path
// apart take the syntax as a parameter, so that every system's rows are
// tested on every system; the program passes the one of the system it runs on.
struct PathSyntax {
    // The characters that end a folder's name.
    std::string_view separators;
    // Whether a drive letter and a colon at the start ("C:") end the folder part.
    bool driveLetters = false;
};

// Linux: "/" only; "\" and ":" are ordinary characters of a name.
inline constexpr PathSyntax kLinuxPaths { "/", false };
// Windows: "\" and "/", and a drive letter ("C:zentio.exe" names zentio.exe on C:).
inline constexpr PathSyntax kWindowsPaths { "\\/", true };

#ifdef _WIN32
inline constexpr PathSyntax kSystemPaths = kWindowsPaths;
#else
inline constexpr PathSyntax kSystemPaths = kLinuxPaths;
#endif

// Where the path's last name (its file name) starts: after the last separator,
// or after the drive letter; 0 when the path names no folder.
[[nodiscard]] std::size_t FileNameStart(std::string_view path, const PathSyntax& syntax);

} // namespace platform::text
