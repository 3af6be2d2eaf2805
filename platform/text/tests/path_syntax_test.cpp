#include "platform/text/path_syntax.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::text::FileNameStart;
using platform::text::kLinuxPaths;
using platform::text::kWindowsPaths;
using platform::text::PathSyntax;

struct NameCase {
    const char* name;
    PathSyntax syntax;
    std::string path;
    std::string fileName;

    friend void PrintTo(const NameCase& row, std::ostream* out)
    {
        *out << row.name << " (path " << ::testing::PrintToString(row.path) << ", fileName "
             << ::testing::PrintToString(row.fileName) << ")";
    }
};

const NameCase kNameCases[] = {
    { "linux_folders", kLinuxPaths, "/usr/bin/zentio-thermo", "zentio-thermo" },
    { "linux_no_folder", kLinuxPaths, "zentio-thermo", "zentio-thermo" },
    { "linux_trailing_slash", kLinuxPaths, "/opt/", "" },
    { "linux_backslash_is_a_character", kLinuxPaths, "/opt/a\\b", "a\\b" },
    { "linux_colon_is_a_character", kLinuxPaths, "C:zentio", "C:zentio" },
    { "linux_empty", kLinuxPaths, "", "" },
    { "windows_backslashes", kWindowsPaths, "C:\\Program Files\\Zentio\\zentio-thermo.exe",
        "zentio-thermo.exe" },
    { "windows_slashes", kWindowsPaths, "C:/Zentio/zentio-thermo.exe", "zentio-thermo.exe" },
    { "windows_mixed", kWindowsPaths, "C:\\Zentio/bin\\zentio.exe", "zentio.exe" },
    { "windows_drive_relative", kWindowsPaths, "C:zentio.exe", "zentio.exe" },
    { "windows_drive_only", kWindowsPaths, "d:", "" },
    { "windows_drive_root", kWindowsPaths, "C:\\zentio.exe", "zentio.exe" },
    { "windows_unc", kWindowsPaths, "\\\\server\\share\\zentio.exe", "zentio.exe" },
    { "windows_long_path_prefix", kWindowsPaths, "\\\\?\\C:\\Zentio\\zentio.exe", "zentio.exe" },
    { "windows_colon_later_is_a_character", kWindowsPaths, "zentio:stream", "zentio:stream" },
    { "windows_digit_is_no_drive", kWindowsPaths, "1:zentio", "1:zentio" },
    { "windows_no_folder", kWindowsPaths, "zentio.exe", "zentio.exe" },
};

class FileNameStartTest : public testing::TestWithParam<NameCase> { };

TEST_P(FileNameStartTest, FindsTheLastName)
{
    const std::string& path = GetParam().path;
    EXPECT_EQ(path.substr(FileNameStart(path, GetParam().syntax)), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileNameStartTest, testing::ValuesIn(kNameCases),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

} // namespace
