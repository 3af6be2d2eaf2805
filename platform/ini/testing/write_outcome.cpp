#include "platform/ini/testing/write_outcome.h"

#include "platform/ini/ini_file.h"

namespace platform::ini::testing {

std::string WriteOutcome(const std::string& path, std::int32_t value)
{
    try {
        TIniFile(path).WriteInteger("temp", "korr", value);
        return "written";
    } catch (const EIniFileException& error) {
        return error.what();
    }
}

} // namespace platform::ini::testing
