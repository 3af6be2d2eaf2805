#include "platform/ini/file_content.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/unprivileged_user.h"
#include "platform/text/integer_text.h"
#include "settings/correction_settings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ini::testing::GiveToUnprivilegedUser;
using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::RunAsUnprivilegedUser;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;

// A settings file that a change made, its lines ending as this system's new files do.
std::string MadeFile(const std::string& value)
{
    return std::string("[temp]") + kNewFileLineEnding + "korr=" + value + kNewFileLineEnding;
}

// The correction field as the window offers it: text read by the integer text
// rule, a change of the text raising the change event, which is bound to
// SpinEdit1Change as in the window's layout. It records the text at each event.
class RecordingField final : public settings::CorrectionField {
public:
    std::int32_t CorrectionValue() const override { return platform::text::IntegerTextOr(text, 0); }

    void SetCorrectionValue(std::int32_t value) override
    {
        const std::string newText = std::to_string(value);
        if (newText == text)
            return;
        text = newText;
        changes.push_back(text);
        settings::SpinEdit1Change(*this, Ini.get());
    }

    std::string text = "0"; // as the stored layout has it
    std::vector<std::string> changes;
    std::unique_ptr<TIniFile> Ini;
};

struct StartCase {
    const char* name;
    std::optional<std::string> stored; // the file before start; nullopt: no file
    std::string fieldText;
    std::optional<std::string> storedAfter; // the file after start

    friend void PrintTo(const StartCase& row, std::ostream* out)
    {
        *out << row.name << " (stored " << ::testing::PrintToString(row.stored) << ", fieldText "
             << ::testing::PrintToString(row.fieldText) << ", storedAfter "
             << ::testing::PrintToString(row.storedAfter) << ")";
    }
};

const StartCase kStartCases[] = {
    { "no_file", std::nullopt, "0", std::nullopt },
    { "negative", "[temp]\nkorr=-5\n", "-5", "[temp]\nkorr=-5\n" },
    { "hex_zero_x_normalised", "[temp]\nkorr=0x1F\n", "31", "[temp]\nkorr=31\n" },
    { "hex_dollar_normalised", "[temp]\nkorr=$1F\n", "31", "[temp]\nkorr=31\n" },
    { "hex_all_ones", "[temp]\nkorr=$FFFFFFFF\n", "-1", "[temp]\nkorr=-1\n" },
    { "decimal_point", "[temp]\nkorr=1.5\n", "0", "[temp]\nkorr=1.5\n" },
    { "letters", "[temp]\nkorr=abc\n", "0", "[temp]\nkorr=abc\n" },
    { "above_range", "[temp]\nkorr=2147483648\n", "0", "[temp]\nkorr=2147483648\n" },
    { "empty", "[temp]\nkorr=\n", "0", "[temp]\nkorr=\n" },
    { "trailing_blank", "[temp]\nkorr=7 \n", "0", "[temp]\nkorr=7 \n" },
    { "zero", "[temp]\nkorr=0\n", "0", "[temp]\nkorr=0\n" },
    { "plus_and_zeros", "[temp]\nkorr=+0012\n", "12", "[temp]\nkorr=12\n" },
    { "other_lines_kept", "; mine\r\n[temp]\r\nkorr = 0x10\r\n[x]\r\ny=1", "16",
        "; mine\r\n[temp]\r\nkorr = 16\r\n[x]\r\ny=1" },
    { "key_missing", "[temp]\n", "0", "[temp]\n" },
};

class StartTest : public testing::TestWithParam<StartCase> { };

TEST_P(StartTest, LoadsTheStoredValueAndWritesBackANonZeroOne)
{
    TemporaryFolder folder;
    const std::string settingsFile = folder / "zentio-thermo.ini";
    if (GetParam().stored)
        WriteBytes(settingsFile, *GetParam().stored);

    RecordingField field;
    settings::FormCreate(field, field.Ini, folder / "zentio-thermo");

    ASSERT_NE(field.Ini, nullptr);
    EXPECT_EQ(field.Ini->FileName(), settingsFile);
    EXPECT_EQ(field.text, GetParam().fieldText);
    EXPECT_EQ(ReadBytes(settingsFile), GetParam().storedAfter);
    EXPECT_EQ(field.changes.size(), GetParam().fieldText == "0" ? 0U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartTest, testing::ValuesIn(kStartCases),
    [](const testing::TestParamInfo<StartCase>& row) { return std::string(row.param.name); });

TEST(CorrectionSettings, FirstChangeCreatesTheFileAndTheValueSurvivesARestart)
{
    TemporaryFolder folder;
    {
        RecordingField field;
        settings::FormCreate(field, field.Ini, folder / "zentio.thermo.bin");
        EXPECT_EQ(ListFolder(folder.Path()), "");
        field.SetCorrectionValue(-7);
        EXPECT_EQ(ReadBytes(folder / "zentio.thermo.ini"), MadeFile("-7"));
        field.Ini.reset(); // the close query releases Ini; later changes write nothing
        field.SetCorrectionValue(9);
    }
    RecordingField restarted;
    settings::FormCreate(restarted, restarted.Ini, folder / "zentio.thermo.bin");
    EXPECT_EQ(restarted.text, "-7");
    EXPECT_EQ(ReadBytes(folder / "zentio.thermo.ini"), MadeFile("-7"));
}

TEST(CorrectionSettings, ChangeWritesTheFieldsValueByTheIntegerTextRule)
{
    TemporaryFolder folder;
    RecordingField field;
    settings::FormCreate(field, field.Ini, folder / "zentio-thermo");
    for (const auto& [text, stored] : std::vector<std::pair<std::string, std::string>> {
             { "-", "0" }, { "-1", "-1" }, { "$10", "16" }, { "abc", "0" }, { "", "0" }, { "1,5", "0" } }) {
        field.text = text;
        settings::SpinEdit1Change(field, field.Ini.get());
        EXPECT_EQ(ReadBytes(folder / "zentio-thermo.ini"), MadeFile(stored)) << text;
    }
}

TEST(CorrectionSettings, ReadOnlyFileHolding3FailsTheWriteBackAndKeeps3)
{
    TemporaryFolder folder;
    const std::string settingsFile = folder / "zentio-thermo.ini";
    WriteBytes(settingsFile, "[temp]\nkorr=3\n");
    GiveToUnprivilegedUser(settingsFile);
    using std::filesystem::perms;
    std::filesystem::permissions(settingsFile, perms::owner_read | perms::group_read | perms::others_read);
    const std::string executable = folder / "zentio-thermo";

    const std::string outcome = RunAsUnprivilegedUser([&] {
        RecordingField field;
        std::string error = "no error";
        try {
            settings::FormCreate(field, field.Ini, executable);
        } catch (const EIniFileException& failure) {
            error = failure.what();
        }
        return error + "|" + field.text + "|" + (field.Ini ? "ini" : "no ini");
    });
    EXPECT_EQ(outcome, "Unable to write to " + settingsFile + "|3|ini");
    EXPECT_EQ(ReadBytes(settingsFile), "[temp]\nkorr=3\n");
}

TEST(CorrectionSettings, SettingsFileOverTheSizeLimitGivesZeroAndIsNeverChanged)
{
    TemporaryFolder folder;
    const std::string settingsFile = folder / "zentio-thermo.ini";
    std::string content = "[temp]\nkorr=5\n;";
    content.resize(platform::ini::kLargestFileContent + 1, 'x');
    WriteBytes(settingsFile, content);

    RecordingField field;
    settings::FormCreate(field, field.Ini, folder / "zentio-thermo");
    EXPECT_EQ(field.text, "0");
    EXPECT_TRUE(field.changes.empty());
    // A change fails, as for a file that may not be written; the field keeps the new text.
    EXPECT_THROW(field.SetCorrectionValue(4), EIniFileException);
    EXPECT_EQ(field.text, "4");
    EXPECT_EQ(ReadBytes(settingsFile), content);
    EXPECT_EQ(ListFolder(folder.Path()), ".zentio-thermo.ini.lock zentio-thermo.ini");
}

} // namespace
