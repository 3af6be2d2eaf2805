#pragma once

#include <string>

namespace platform::process {

// The full path of the running executable, as the system names it: the real
// file behind any symbolic link (in the file name or in a folder of the path),
// so that every link to the program finds the same files beside it.
//
// When the file was removed or replaced while the program runs (an update
// installed under it), the system appends " (deleted)" to the name; that mark
// is dropped, so the path stays the one the program was started from, where
// its files still are. A file whose name really ends in " (deleted)" keeps it.
//
// Empty when the system cannot tell: no /proc, or a path longer than the
// kernel will give (PATH_MAX, 4096 bytes).
//
// On Windows: the path the executable was loaded from (GetModuleFileNameW),
// in UTF-8; links in it are not resolved there.
[[nodiscard]] std::string ExecutablePath();

} // namespace platform::process
