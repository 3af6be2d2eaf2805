#include "platform/ini/testing/temporary_folder.h"
#include "platform/text/path_syntax.h"
#include "reader/stored_correction.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

struct PathCase {
    const char* name;
    std::string executable;
    bool windows;
    std::string settings;
};

const PathCase kPaths[] = {
    { "linux_beside_the_reader", "/usr/bin/zentio-thermo-read", false, "/usr/bin/zentio-thermo.ini" },
    { "linux_backslash_is_a_name", "/opt/a\\b/zentio-thermo-read", false, "/opt/a\\b/zentio-thermo.ini" },
    { "windows_backslashes", "C:\\Programs\\Zentio\\zentio-thermo-read.exe", true,
        "C:\\Programs\\Zentio\\zentio-thermo.ini" },
    { "windows_drive_letter_only", "C:zentio-thermo-read.exe", true, "C:zentio-thermo.ini" },
    { "unknown_path_no_file", "", false, "" },
};

class CorrectionFilePathTest : public testing::TestWithParam<PathCase> { };

TEST_P(CorrectionFilePathTest, IsTheWindowProgramsFileInTheSameFolder)
{
    const PathCase& row = GetParam();
    EXPECT_EQ(reader::CorrectionFilePath(
                  row.executable, row.windows ? platform::text::kWindowsPaths : platform::text::kLinuxPaths),
        row.settings);
}

INSTANTIATE_TEST_SUITE_P(Table, CorrectionFilePathTest, testing::ValuesIn(kPaths),
    [](const testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

struct ContentCase {
    const char* name;
    std::string content;
    std::int32_t correction;
};

const ContentCase kContents[] = {
    { "stored_value", "[temp]\nkorr=-3\n", -3 },
    { "section_and_key_any_case", "[TEMP]\nKORR=7\n", 7 },
    { "hexadecimal_by_the_integer_rule", "[temp]\nkorr=$10\n", 16 },
    { "refused_value_is_zero", "[temp]\nkorr=3 \n", 0 },
    { "missing_key_is_zero", "[temp]\nother=5\n", 0 },
    { "other_section_is_zero", "[misc]\nkorr=5\n", 0 },
};

class StoredCorrectionTest : public testing::TestWithParam<ContentCase> { };

TEST_P(StoredCorrectionTest, ReadsKorrOfTemp)
{
    const ContentCase& row = GetParam();
    const platform::ini::testing::TemporaryFolder folder;
    const std::string path = folder.Path() + "/zentio-thermo.ini";
    std::ofstream(path, std::ios::binary) << row.content;
    EXPECT_EQ(reader::ReadStoredCorrection(path), row.correction);
}

INSTANTIATE_TEST_SUITE_P(Table, StoredCorrectionTest, testing::ValuesIn(kContents),
    [](const testing::TestParamInfo<ContentCase>& row) { return std::string(row.param.name); });

TEST(StoredCorrection, MissingFileAndNoPathAreZero)
{
    const platform::ini::testing::TemporaryFolder folder;
    EXPECT_EQ(reader::ReadStoredCorrection(folder.Path() + "/zentio-thermo.ini"), 0);
    EXPECT_EQ(reader::ReadStoredCorrection(""), 0);
}

} // namespace
