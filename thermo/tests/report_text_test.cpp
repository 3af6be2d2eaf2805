#include "thermo/report_display.h"
#include "thermo/report_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ReportCase {
    const char* name;
    std::vector<std::uint8_t> data;
    std::int32_t correction;
    std::string title;
    std::uint32_t kelvins;
    std::string reading;
};

const ReportCase kReports[] = {
    { "room_temperature", { 0x27, 0x01 }, 0, "27 01 ", 295, "22 \u00B0C" },
    { "negative_correction", { 0x27, 0x01 }, -25, "27 01 ", 295, "-3 \u00B0C" },
    { "zero_reading_has_no_sign", { 0x11, 0x01, 0x00, 0x00, 0xFF }, 0, "11 01 00 00 FF ", 273, "0 \u00B0C" },
    { "below_freezing", { 0x0A, 0x01 }, 0, "0A 01 ", 266, "-7 \u00B0C" },
    { "bytes_after_the_fourth_only_in_title", { 0x27, 0x01, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78 }, 0,
        "27 01 00 00 12 34 56 78 ", 295, "22 \u00B0C" },
    { "empty_report", {}, 0, "", 0, "-273 \u00B0C" },
    { "highest_reading", { 0xFF, 0xFF, 0xFF, 0xFF }, 2147483647, "FF FF FF FF ", 4294967295U,
        "6442450669 \u00B0C" },
    { "lowest_reading", {}, -2147483648, "", 0, "-2147483921 \u00B0C" },
    { "single_byte", { 0x14 }, 0, "14 ", 20, "-253 \u00B0C" },
    { "upper_case_and_leading_zero", { 0x0A, 0xFF }, 0, "0A FF ", 65290, "65017 \u00B0C" },
    { "three_bytes", { 0x01, 0x02, 0x03 }, 0, "01 02 03 ", 0x030201, "196848 \u00B0C" },
    { "high_byte_sets_top_bit", { 0x00, 0x00, 0x00, 0x80 }, 0, "00 00 00 80 ", 0x80000000U,
        "2147483375 \u00B0C" },
    { "every_nibble", { 0xAB, 0xCD, 0xEF, 0x09 }, 0, "AB CD EF 09 ", 0x09EFCDABU, "166710426 \u00B0C" },
};

class ReportTextTest : public testing::TestWithParam<ReportCase> { };

TEST_P(ReportTextTest, DecodesTitleKelvinsAndReading)
{
    const ReportCase& row = GetParam();
    EXPECT_EQ(thermo::ReportHexText(row.data), row.title);
    EXPECT_EQ(thermo::ReportKelvins(row.data), row.kelvins);
    EXPECT_EQ(thermo::ReadingText(thermo::ReadingCelsius(row.kelvins, row.correction)), row.reading);
    // The value the reader prints is the one the window's text is made from.
    const thermo::ReportValue value = thermo::DecodeReport(row.data, row.correction);
    EXPECT_EQ(value.kelvins, row.kelvins);
    EXPECT_EQ(thermo::ReadingText(value.celsius), row.reading);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportTextTest, testing::ValuesIn(kReports),
    [](const testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

TEST(ReportHexText, LongestReportIsThreeCharactersPerByte)
{
    std::vector<std::uint8_t> data(65535, 0x5A);
    const std::string text = thermo::ReportHexText(data);
    ASSERT_EQ(text.size(), 3U * 65535U);
    EXPECT_EQ(text.substr(0, 6), "5A 5A ");
    EXPECT_EQ(text.back(), ' ');
}

// Records what the handler asks of the window.
class RecordingSink final : public thermo::ReadingSink {
public:
    std::string title = " Zentio";
    std::string reading = "0 \u00B0C";

    void SetTitle(const std::string& text) override { title = text; }
    void SetReading(const std::string& text) override { reading = text; }
    void SetConnectionText(const std::string& /*text*/) override { }
};

TEST(HidDeviceData, ReportIdIsNotUsedAndCorrectionIsReadAtEveryReport)
{
    RecordingSink window;
    std::int32_t correction = 0;
    const std::uint8_t data[] = { 0x27, 0x01, 0x00, 0x00 };
    thermo::hidDeviceData(window, correction, nullptr, 0x00, data, 4);
    EXPECT_EQ(window.title, "27 01 00 00 ");
    EXPECT_EQ(window.reading, "22 \u00B0C");

    correction = -25;
    thermo::hidDeviceData(window, correction, nullptr, 0x07, data, 4);
    EXPECT_EQ(window.title, "27 01 00 00 ");
    EXPECT_EQ(window.reading, "-3 \u00B0C");
}

TEST(HidDeviceData, EmptyReportClearsTheTitle)
{
    RecordingSink window;
    thermo::hidDeviceData(window, 0, nullptr, 0x01, nullptr, 0);
    EXPECT_EQ(window.title, "");
    EXPECT_EQ(window.reading, "-273 \u00B0C");
}

} // namespace
