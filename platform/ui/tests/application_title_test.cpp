#include "platform/ui/application_title.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using platform::ui::ApplicationTitle;

struct TitleCase {
    const char* name;
    std::string executablePath;
    std::string expected;
};

const TitleCase kCases[] = {
    { "program_as_built", "/usr/bin/zentio-thermo", "zentio-thermo" },
#ifdef _WIN32
    { "windows_folders", "C:\\Program Files\\Zentio.1\\zentio-thermo.exe", "zentio-thermo" },
    { "wine_drive_of_the_host", "Z:\\tmp\\x/ZENTIO-THERMO.EXE", "Zentio-thermo" },
#endif
    { "up_to_the_first_dot", "/opt/zentio.thermo.bin", "zentio" },
    { "first_letter_as_it_is", "/opt/Zentio-THERMO", "Zentio-thermo" },
    { "lower_first_letter_stays_lower", "/opt/zENTIO", "zentio" },
    { "all_capitals", "/opt/ZENTIO.EXE", "Zentio" },
    { "no_folder", "Project1.exe", "Project1" },
    { "dot_in_a_folder_is_not_the_name", "/opt/my.apps/Thermo", "Thermo" },
    { "name_starting_with_a_dot", "/opt/.hidden", "" },
    { "empty_path", "", "" },
    { "path_ending_in_a_separator", "/opt/", "" },
    { "digits_and_signs_stay", "/opt/A1_B2-C3", "A1_b2-c3" },
    { "cyrillic_capitals_are_lowered", "/opt/ТЕРМОМЕТР", "Термометр" },
    { "cyrillic_io_and_je", "/opt/ЁЁЈ", "Ёёј" },
    { "latin1_capitals_are_lowered", "/opt/ÉCOLE×Ü", "École×ü" },
    { "invalid_utf8_bytes_stay",
        "/opt/A\xff"
        "B",
        "A\xff"
        "b" },
};

class ApplicationTitleTest : public ::testing::TestWithParam<TitleCase> { };

TEST_P(ApplicationTitleTest, FollowsTheRule)
{
    EXPECT_EQ(ApplicationTitle(GetParam().executablePath), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Titles, ApplicationTitleTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<TitleCase>& row) { return std::string(row.param.name); });

} // namespace
