#include "platform/ui/application_title.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::text::kLinuxPaths;
using platform::text::kWindowsPaths;
using platform::text::PathSyntax;
using platform::ui::ApplicationTitle;

struct TitleCase {
    const char* name;
    PathSyntax syntax;
    std::string executablePath;
    std::string expected;

    friend void PrintTo(const TitleCase& row, std::ostream* out)
    {
        *out << row.name << " (executablePath " << ::testing::PrintToString(row.executablePath)
             << ", expected " << ::testing::PrintToString(row.expected) << ")";
    }
};

const TitleCase kCases[] = {
    { "linux_program_as_built", kLinuxPaths, "/usr/bin/zentio-thermo", "zentio-thermo" },
    { "linux_up_to_the_first_dot", kLinuxPaths, "/opt/zentio.thermo.bin", "zentio" },
    { "linux_first_letter_as_it_is", kLinuxPaths, "/opt/Zentio-THERMO", "Zentio-thermo" },
    { "linux_lower_first_letter_stays_lower", kLinuxPaths, "/opt/zENTIO", "zentio" },
    { "linux_all_capitals", kLinuxPaths, "/opt/ZENTIO.EXE", "Zentio" },
    { "linux_no_folder", kLinuxPaths, "Project1.exe", "Project1" },
    { "linux_dot_in_a_folder_is_not_the_name", kLinuxPaths, "/opt/my.apps/Thermo", "Thermo" },
    { "linux_name_starting_with_a_dot", kLinuxPaths, "/opt/.hidden", "" },
    { "linux_empty_path", kLinuxPaths, "", "" },
    { "linux_path_ending_in_a_separator", kLinuxPaths, "/opt/", "" },
    { "linux_digits_and_signs_stay", kLinuxPaths, "/opt/A1_B2-C3", "A1_b2-c3" },
    { "linux_cyrillic_capitals_are_lowered", kLinuxPaths, "/opt/ТЕРМОМЕТР", "Термометр" },
    { "linux_cyrillic_io_and_je", kLinuxPaths, "/opt/ЁЁЈ", "Ёёј" },
    { "linux_latin1_capitals_are_lowered", kLinuxPaths, "/opt/ÉCOLE×Ü", "École×ü" },
    { "linux_invalid_utf8_bytes_stay", kLinuxPaths,
        "/opt/A\xff"
        "B",
        "A\xff"
        "b" },
    { "linux_backslash_is_part_of_the_name", kLinuxPaths, "/opt/Zentio.d\\Thermo", "Zentio" },
    { "linux_colon_is_part_of_the_name", kLinuxPaths, "/opt/C:Thermo", "C:thermo" },
    { "windows_program_as_installed", kWindowsPaths, "C:\\Program Files\\Zentio\\zentio-thermo.exe",
        "zentio-thermo" },
    { "windows_all_capitals", kWindowsPaths, "C:\\ZENTIO\\PROJECT1.EXE", "Project1" },
    { "windows_slash_separates", kWindowsPaths, "C:/Apps.d/Thermo.exe", "Thermo" },
    { "windows_backslash_separates", kWindowsPaths, "D:\\My.Apps\\Thermo.exe", "Thermo" },
    { "windows_drive_relative", kWindowsPaths, "C:ZENTIO.EXE", "Zentio" },
    { "windows_unc", kWindowsPaths, "\\\\server\\share\\Zentio.exe", "Zentio" },
    { "windows_cyrillic", kWindowsPaths, "C:\\Программы\\ТЕРМОМЕТР.exe", "Термометр" },
    { "windows_separator_at_the_end", kWindowsPaths, "C:\\Zentio\\", "" },
};

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> { };

TEST_P(ApplicationTitleTest, FollowsTheRule)
{
    EXPECT_EQ(ApplicationTitle(GetParam().executablePath, GetParam().syntax), GetParam().expected);
}

TEST(ApplicationTitle, TakesThePathsOfThisSystem)
{
#ifdef _WIN32
    EXPECT_EQ(ApplicationTitle("C:\\Zentio.d\\THERMO.EXE"), "Thermo");
#else
    EXPECT_EQ(ApplicationTitle("/opt/Zentio.d\\THERMO"), "Zentio");
#endif
}

INSTANTIATE_TEST_SUITE_P(Titles, ApplicationTitleTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<TitleCase>& row) { return std::string(row.param.name); });

} // namespace
