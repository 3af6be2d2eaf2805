#pragma once

#include <string>

namespace platform::process {

// The full path of the running executable, as the system names it (the real
// file behind any symbolic link); empty when the system cannot tell.
[[nodiscard]] std::string ExecutablePath();

} // namespace platform::process
