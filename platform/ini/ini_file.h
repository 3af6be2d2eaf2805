#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The line ending of a settings file this system makes: "\r\n" on Windows, as
// its own profile functions write, "\n" elsewhere. Lines added to an existing
// file end like its first line.
#ifdef _WIN32
inline constexpr const char* kNewFileLineEnding = "\r\n";
#else
inline constexpr const char* kNewFileLineEnding = "\n";
#endif

// A write of the settings file failed; the message names the file.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An initialization file: [section] headers with key=value lines under them,
// in the format described in platform/ini/ini_text.h. Each operation goes to
// the file at once; nothing is cached between them.
class TIniFile {
public:
    // Remembers the path only; touches no file.
    explicit TIniFile(std::string fileName);
    // Asks the system to put the file onto the disk; the outcome is ignored.
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    [[nodiscard]] const std::string& FileName() const { return m_fileName; }

    // The key's value by the integer text rule; `fallback` when it is refused or
    // missing, or the file cannot be read (or is over the size limit). Never fails.
    [[nodiscard]] std::int32_t ReadInteger(
        const std::string& section, const std::string& key, std::int32_t fallback) const;

    // Stores the value in decimal, creating the file and the section when
    // missing (their lines end as kNewFileLineEnding says) and keeping every
    // other byte of the file. The new content replaces
    // the old file whole (see EditFileContent in platform/ini/file_content.h),
    // so a write cut off at any moment leaves the old content or the new, and
    // writers of one file wait for each other. Throws EIniFileException
    // ("Unable to write to <path>") when the file cannot be written; the file
    // then keeps its content. A file over 16 MiB counts as
    // one that cannot be read, and so cannot be written either
    // (platform::ini::kLargestFileContent).
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);

private:
    std::string m_fileName;
};
