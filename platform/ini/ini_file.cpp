#include "platform/ini/ini_file.h"

#include <utility>

// First cut: remembers the path; reading and writing come with the settings work.
TIniFile::TIniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

TIniFile::~TIniFile() = default;

std::int32_t TIniFile::ReadInteger(const std::string&, const std::string&, std::int32_t fallback) const
{
    return fallback;
}

void TIniFile::WriteInteger(const std::string&, const std::string&, std::int32_t) { }
