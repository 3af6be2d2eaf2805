#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// The application's own name, taken from its executable: the file name up to
// its first dot, the first letter as it stands and every later letter in lower
// case ("Zentio-Thermo.bin" gives "zentio-thermo", "ZENTIO" gives "Zentio").
// UTF-8 text; letters outside ASCII, Latin-1 and basic Cyrillic stay as they are.
[[nodiscard]] std::string ApplicationTitle(std::string_view executablePath);

} // namespace platform::ui
