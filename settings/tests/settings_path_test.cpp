#include "settings/settings_path.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct PathCase {
    const char* name;
    std::string executable;
    std::string settings;
};

const PathCase kPathCases[] = {
    { "no_extension", "/opt/zentio/zentio-thermo", "/opt/zentio/zentio-thermo.ini" },
    { "extension_replaced", "/opt/zentio/zentio-thermo.exe", "/opt/zentio/zentio-thermo.ini" },
    { "dot_in_folder_name", "/opt/zentio-1.0/zentio-thermo", "/opt/zentio-1.0/zentio-thermo.ini" },
    { "dots_in_folder_and_name", "/opt/zentio-1.0/zentio-thermo.bin", "/opt/zentio-1.0/zentio-thermo.ini" },
    { "two_dots_only_last_goes", "/opt/zentio/zentio.thermo.bin", "/opt/zentio/zentio.thermo.ini" },
    { "trailing_dot", "/opt/zentio/zentio-thermo.", "/opt/zentio/zentio-thermo.ini" },
    { "name_is_only_an_extension", "/opt/zentio/.zentio", "/opt/zentio/.ini" },
    { "root", "/", "/.ini" },
    { "trailing_slash", "/opt/zentio/", "/opt/zentio/.ini" },
    { "no_folder", "zentio-thermo", "zentio-thermo.ini" },
    { "backslash_is_part_of_the_name", "/opt/zentio.d\\thermo", "/opt/zentio.ini" },
    { "colon_is_part_of_the_name", "/opt/zentio.d/c:thermo", "/opt/zentio.d/c:thermo.ini" },
    { "unknown_executable", "", "" },
};

class SettingsPathTest : public testing::TestWithParam<PathCase> { };

TEST_P(SettingsPathTest, ReplacesTheLastExtension)
{
    EXPECT_EQ(settings::SettingsFilePath(GetParam().executable), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsPathTest, testing::ValuesIn(kPathCases),
    [](const testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

} // namespace
