#include "settings/settings_path.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::text::kLinuxPaths;
using platform::text::kWindowsPaths;
using platform::text::PathSyntax;

struct PathCase {
    const char* name;
    PathSyntax syntax;
    std::string executable;
    std::string settings;

    friend void PrintTo(const PathCase& row, std::ostream* out)
    {
        *out << row.name << " (executable " << ::testing::PrintToString(row.executable) << ", settings "
             << ::testing::PrintToString(row.settings) << ")";
    }
};

const PathCase kPathCases[] = {
    { "linux_no_extension", kLinuxPaths, "/opt/zentio/zentio-thermo", "/opt/zentio/zentio-thermo.ini" },
    { "linux_extension_replaced", kLinuxPaths, "/opt/zentio/zentio-thermo.exe",
        "/opt/zentio/zentio-thermo.ini" },
    { "linux_dot_in_folder_name", kLinuxPaths, "/opt/zentio-1.0/zentio-thermo",
        "/opt/zentio-1.0/zentio-thermo.ini" },
    { "linux_dots_in_folder_and_name", kLinuxPaths, "/opt/zentio-1.0/zentio-thermo.bin",
        "/opt/zentio-1.0/zentio-thermo.ini" },
    { "linux_two_dots_only_last_goes", kLinuxPaths, "/opt/zentio/zentio.thermo.bin",
        "/opt/zentio/zentio.thermo.ini" },
    { "linux_trailing_dot", kLinuxPaths, "/opt/zentio/zentio-thermo.", "/opt/zentio/zentio-thermo.ini" },
    { "linux_name_is_only_an_extension", kLinuxPaths, "/opt/zentio/.zentio", "/opt/zentio/.ini" },
    { "linux_root", kLinuxPaths, "/", "/.ini" },
    { "linux_trailing_slash", kLinuxPaths, "/opt/zentio/", "/opt/zentio/.ini" },
    { "linux_no_folder", kLinuxPaths, "zentio-thermo", "zentio-thermo.ini" },
    { "linux_backslash_is_part_of_the_name", kLinuxPaths, "/opt/zentio.d\\thermo", "/opt/zentio.ini" },
    { "linux_colon_is_part_of_the_name", kLinuxPaths, "/opt/zentio.d/c:thermo",
        "/opt/zentio.d/c:thermo.ini" },
    { "linux_unknown_executable", kLinuxPaths, "", "" },
    { "windows_extension_replaced", kWindowsPaths, "C:\\Program Files\\Zentio\\zentio-thermo.exe",
        "C:\\Program Files\\Zentio\\zentio-thermo.ini" },
    { "windows_dot_in_folder_name", kWindowsPaths, "C:\\Zentio 1.0\\zentio-thermo",
        "C:\\Zentio 1.0\\zentio-thermo.ini" },
    { "windows_slash_separates", kWindowsPaths, "C:/zentio.d/thermo", "C:/zentio.d/thermo.ini" },
    { "windows_backslash_separates", kWindowsPaths, "C:\\zentio.d\\thermo", "C:\\zentio.d\\thermo.ini" },
    { "windows_drive_relative", kWindowsPaths, "C:zentio-thermo.exe", "C:zentio-thermo.ini" },
    { "windows_drive_relative_no_extension", kWindowsPaths, "C:zentio", "C:zentio.ini" },
    { "windows_drive_ends_the_folder_part", kWindowsPaths, "C:.exe", "C:.ini" },
    { "windows_unc", kWindowsPaths, "\\\\server\\share.d\\zentio.exe", "\\\\server\\share.d\\zentio.ini" },
    { "windows_trailing_separator", kWindowsPaths, "C:\\Zentio.d\\", "C:\\Zentio.d\\.ini" },
    { "windows_two_dots_only_last_goes", kWindowsPaths, "C:\\zentio.thermo.exe", "C:\\zentio.thermo.ini" },
    { "windows_unknown_executable", kWindowsPaths, "", "" },
};

class SettingsPathTest : public testing::TestWithParam<PathCase> { };

TEST_P(SettingsPathTest, ReplacesTheLastExtension)
{
    EXPECT_EQ(settings::SettingsFilePath(GetParam().executable, GetParam().syntax), GetParam().settings);
}

TEST(SettingsPath, TakesThePathsOfThisSystem)
{
#ifdef _WIN32
    EXPECT_EQ(settings::SettingsFilePath("C:\\zentio.d\\thermo"), "C:\\zentio.d\\thermo.ini");
#else
    EXPECT_EQ(settings::SettingsFilePath("/opt/zentio.d\\thermo"), "/opt/zentio.ini");
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsPathTest, testing::ValuesIn(kPathCases),
    [](const testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

} // namespace
