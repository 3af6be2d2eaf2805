#include "settings/settings_path.h"

namespace settings {

namespace {

// A dot after the last of these starts the extension.
#ifdef _WIN32
constexpr const char* kNameStarts = ".\\/";
#else
constexpr const char* kNameStarts = "./";
#endif

} // namespace

std::string SettingsFilePath(std::string_view executablePath)
{
    if (executablePath.empty())
        return {};
    const std::size_t last = executablePath.find_last_of(kNameStarts);
    if (last != std::string_view::npos && executablePath[last] == '.')
        executablePath = executablePath.substr(0, last);
    return std::string(executablePath) + ".ini";
}

} // namespace settings
