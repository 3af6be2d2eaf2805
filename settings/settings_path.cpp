#include "settings/settings_path.h"

namespace settings {

std::string SettingsFilePath(std::string_view executablePath)
{
    if (executablePath.empty())
        return {};
    const std::size_t last = executablePath.find_last_of("./");
    if (last != std::string_view::npos && executablePath[last] == '.')
        executablePath = executablePath.substr(0, last);
    return std::string(executablePath) + ".ini";
}

} // namespace settings
