// TIniFile on any system: values read by the integer text rule, and writes
// that keep every other byte of the file.

#include "platform/ini/ini_file.h"
#include "platform/ini/testing/temporary_folder.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;

struct StoredCase {
    const char* name;
    std::string content;
    std::int32_t expected; // read with the default 77
};

const StoredCase kStoredCases[] = {
    { "negative", "[temp]\nkorr=-5\n", -5 },
    { "hex_zero_x", "[temp]\nkorr=0x1F\n", 31 },
    { "hex_dollar", "[temp]\nkorr=$1F\n", 31 },
    { "hex_all_ones", "[temp]\nkorr=$FFFFFFFF\n", -1 },
    { "decimal_point", "[temp]\nkorr=1.5\n", 77 },
    { "letters", "[temp]\nkorr=abc\n", 77 },
    { "above_range", "[temp]\nkorr=2147483648\n", 77 },
    { "empty", "[temp]\nkorr=\n", 77 },
    { "trailing_blank", "[temp]\nkorr=7 \n", 77 },
    { "blanks_before_value", "[temp]\nkorr =  7\n", 7 },
    { "quoted", "[temp]\nkorr=\"-7\"\n", -7 },
    { "crlf", "[temp]\r\nkorr=12\r\n", 12 },
    { "byte_order_mark", "\xEF\xBB\xBF[temp]\nkorr=12", 12 },
    { "section_missing", "[other]\nkorr=5\n", 77 },
    { "key_missing", "[temp]\nkor=5\n", 77 },
    { "empty_file", "", 77 },
    { "long_value", "[temp]\nkorr=" + std::string(5000, '0') + "42\n", 42 },
    { "binary", std::string("\x00\xFF\xFE[temp]\x00\nkorr=3\n[temp]\nkorr=4\n", 32), 4 },
};

class StoredValueTest : public testing::TestWithParam<StoredCase> { };

TEST_P(StoredValueTest, ReadsByTheIntegerTextRule)
{
    TemporaryFolder folder;
    WriteBytes(folder / "a.ini", GetParam().content);
    EXPECT_EQ(TIniFile(folder / "a.ini").ReadInteger("temp", "korr", 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredValueTest, testing::ValuesIn(kStoredCases),
    [](const testing::TestParamInfo<StoredCase>& row) { return std::string(row.param.name); });

TEST(TIniFile, OpeningAndReadingTouchNoFile)
{
    TemporaryFolder folder;
    {
        TIniFile ini(folder / "a.ini");
        EXPECT_EQ(ini.FileName(), folder / "a.ini");
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), 0);
    }
    EXPECT_EQ(ListFolder(folder.Path()), "");
}

TEST(TIniFile, EveryValueWrittenReadsBackUnchanged)
{
    TemporaryFolder folder;
    TIniFile ini(folder / "a.ini");
    for (std::int32_t value : { 0, 1, -1, 31, -12, 2147483647, -2147483647 - 1, 1000000, -99 }) {
        ini.WriteInteger("temp", "korr", value);
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 77), value);
    }
    // A file made by the write, so its lines end as this system's new files do.
    EXPECT_EQ(ReadBytes(folder / "a.ini"),
        std::string("[temp]") + kNewFileLineEnding + "korr=-99" + kNewFileLineEnding);
}

TEST(TIniFile, WriteKeepsEveryOtherByte)
{
    TemporaryFolder folder;
    const std::string before
        = "\xEF\xBB\xBF; made by hand\r\n[Other]\r\nkorr=1\r\n\r\n[TEMP]\r\n  Korr = \"5\"\r\n"
          "korr=6\r\nnote=x \r\n[temp]\r\nkorr=7";
    WriteBytes(folder / "a.ini", before);
    TIniFile(folder / "a.ini").WriteInteger("temp", "korr", 31);
    EXPECT_EQ(ReadBytes(folder / "a.ini"),
        "\xEF\xBB\xBF; made by hand\r\n[Other]\r\nkorr=1\r\n\r\n[TEMP]\r\n  Korr = 31\r\nkorr=6\r\nnote=x "
        "\r\n[temp]\r\nkorr=7");
    EXPECT_EQ(TIniFile(folder / "a.ini").ReadInteger("other", "korr", 0), 1);
}

TEST(TIniFile, BadFilesSurviveAWrite)
{
    TemporaryFolder folder;
    const std::string binary("\x00\x01\xFF\xFE\r\r\n[x]\n\x80=\x81\n\n", 16);
    const std::string rows[] = {
        binary,
        "[temp]\nkorr=" + std::string(1 << 20, '9') + "\n[b]\nc=1", // a very long value, no final newline
        "[a]\r\nb=1\r\n", // CRLF
        "\xEF\xBB\xBF", // a byte-order mark only
        "[temp]\nx=1\n[b]\n[temp]\nkorr=2\n", // the section twice
    };
    for (const std::string& before : rows) {
        WriteBytes(folder / "a.ini", before);
        TIniFile ini(folder / "a.ini");
        ini.WriteInteger("temp", "korr", -3);
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), -3);
        const std::string after = ReadBytes(folder / "a.ini").value_or("");
        // Whatever was there before is still there, in order, around the one changed value.
        std::size_t common = 0;
        while (common < before.size() && common < after.size() && before[common] == after[common])
            ++common;
        std::size_t commonTail = 0;
        while (commonTail < before.size() - common && commonTail < after.size() - common
            && before[before.size() - 1 - commonTail] == after[after.size() - 1 - commonTail])
            ++commonTail;
        const std::string removed = before.substr(common, before.size() - common - commonTail);
        EXPECT_TRUE(removed.empty() || removed.find_first_not_of('9') == std::string::npos || removed == "2")
            << "lost bytes: " << removed.substr(0, 80);
    }
}

TEST(TIniFile, HugeFileIsReadAndWrittenWhole)
{
    TemporaryFolder folder;
    std::string before;
    for (int i = 0; i < 400000; ++i)
        before += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    before += "[temp]\nkorr=11\n";
    WriteBytes(folder / "a.ini", before);
    TIniFile ini(folder / "a.ini");
    EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), 11);
    ini.WriteInteger("temp", "korr", 12);
    before.replace(before.size() - 3, 2, "12");
    EXPECT_EQ(ReadBytes(folder / "a.ini"), before);
}

TEST(TIniFile, ReleaseIgnoresAFileThatIsGone)
{
    TemporaryFolder folder;
    {
        TIniFile ini(folder / "a.ini");
        ini.WriteInteger("temp", "korr", 1);
        std::filesystem::remove(folder / "a.ini");
    }
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock");
}

} // namespace
