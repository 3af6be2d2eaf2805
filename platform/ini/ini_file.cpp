#include "platform/ini/ini_file.h"

#include "platform/ini/file_content.h"
#include "platform/ini/ini_text.h"
#include "platform/text/integer_text.h"

#include <cerrno>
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
        auto content = platform::ini::ReadFileContent(m_fileName);
        // A file that exists but cannot be read cannot be rewritten without losing what it holds.
        if (!content && content.Error().code != ENOENT)
            throw failure;
        const std::string previous = content ? std::move(content.Value()) : std::string();
        const std::string updated = platform::ini::WithValue(previous, section, key, std::to_string(value));
        if (!platform::ini::ReplaceFileContent(m_fileName, previous, updated))
            throw failure;
    } catch (const std::bad_alloc&) {
        throw failure;
    }
}
