#include "reader/stored_correction.h"

#include "platform/ini/file_content.h"
#include "platform/ini/ini_text.h"
#include "platform/text/integer_text.h"

#include <new>

namespace reader {

std::string CorrectionFilePath(std::string_view executablePath, const platform::text::PathSyntax& syntax)
{
    if (executablePath.empty())
        return {};
    return std::string(executablePath.substr(0, platform::text::FileNameStart(executablePath, syntax)))
        + "zentio-thermo.ini";
}

std::int32_t ReadStoredCorrection(const std::string& path)
{
    if (path.empty())
        return 0;
    try {
        const auto content = platform::ini::ReadFileContent(path);
        if (!content)
            return 0;
        const auto value = platform::ini::FindValue(content.Value(), "temp", "korr");
        return value ? platform::text::IntegerTextOr(*value, 0) : 0;
    } catch (const std::bad_alloc&) {
        // A file too big to hold in memory counts as one that cannot be read.
        return 0;
    }
}

} // namespace reader
