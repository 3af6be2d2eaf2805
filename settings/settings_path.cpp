#include "settings/settings_path.h"

namespace settings {

std::string SettingsFilePath(std::string_view executablePath, const platform::text::PathSyntax& syntax)
{
    if (executablePath.empty())
        return {};
    const std::size_t dot = executablePath.find_last_of('.');
    if (dot != std::string_view::npos && dot >= platform::text::FileNameStart(executablePath, syntax))
        executablePath = executablePath.substr(0, dot);
    return std::string(executablePath) + ".ini";
}

} // namespace settings
