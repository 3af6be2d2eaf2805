#include "platform/ini/ini_file.h"

#include "platform/ini/file_content.h"
#include "platform/ini/ini_text.h"
#include "platform/text/integer_text.h"

#include <new>
#include <utility>

TIniFile::TIniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

TIniFile::~TIniFile()
{
    (void)platform::ini::FlushFile(m_fileName);
}

std::int32_t TIniFile::ReadInteger(
    const std::string& section, const std::string& key, std::int32_t fallback) const
{
    try {
        auto content = platform::ini::ReadFileContent(m_fileName);
        if (!content)
            return fallback;
        auto value = platform::ini::FindValue(content.Value(), section, key);
        return value ? platform::text::IntegerTextOr(*value, fallback) : fallback;
    } catch (const std::bad_alloc&) {
        // A file too big to hold in memory counts as one that cannot be read.
        return fallback;
    }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    const EIniFileException failure("Unable to write to " + m_fileName);
    try {
        const std::string text = std::to_string(value);
        const auto edited = platform::ini::EditFileContent(m_fileName, [&](std::string_view content) {
            return platform::ini::WithValue(content, section, key, text, kNewFileLineEnding);
        });
        if (!edited)
            throw failure;
    } catch (const std::bad_alloc&) {
        throw failure;
    }
}
