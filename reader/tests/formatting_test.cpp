#include "reader/formatting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace std::chrono;

system_clock::time_point At(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms)
{
    return sys_days { year { y } / month { m } / day { d } } + hours { hh } + minutes { mm } + seconds { ss }
    + milliseconds { ms };
}

struct TimeCase {
    const char* name;
    system_clock::time_point time;
    std::string text;
};

const TimeCase kTimes[] = {
    { "example", At(2026, 12, 19, 8, 30, 5, 123), "2026-12-19T08:30:05.123Z" },
    { "epoch", system_clock::time_point {}, "1970-01-01T00:00:00.000Z" },
    { "leap_day_last_millisecond", At(2028, 2, 29, 23, 59, 59, 999), "2028-02-29T23:59:59.999Z" },
    { "sub_millisecond_dropped", At(2026, 1, 2, 3, 4, 5, 6) + microseconds { 999 },
        "2026-01-02T03:04:05.006Z" },
};

class UtcTimeTest : public testing::TestWithParam<TimeCase> { };

TEST_P(UtcTimeTest, IsoWithMilliseconds)
{
    EXPECT_EQ(reader::UtcTimeText(GetParam().time), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, UtcTimeTest, testing::ValuesIn(kTimes),
    [](const testing::TestParamInfo<TimeCase>& row) { return std::string(row.param.name); });

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

const EscapeCase kEscapes[] = {
    { "plain_text_unchanged", "Zentio virtual thermometer", "Zentio virtual thermometer" },
    { "newline_and_tab", "a\nb\tc", "a\\x0Ab\\x09c" },
    { "carriage_return_escape_delete", "\r\x1B\x7F", "\\x0D\\x1B\\x7F" },
    { "nul_inside", std::string("a\0b", 3), "a\\x00b" },
    { "utf8_and_backslash_unchanged", "Термометр \\ °", "Термометр \\ °" },
};

class EscapeControlsTest : public testing::TestWithParam<EscapeCase> { };

TEST_P(EscapeControlsTest, ControlCharactersAsHex)
{
    EXPECT_EQ(reader::EscapeControls(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeControlsTest, testing::ValuesIn(kEscapes),
    [](const testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });

reader::DeviceIdentity Thermometer()
{
    reader::DeviceIdentity device;
    device.device = "/sys/devices/pci0000:00/0000:00:01.2/usb1/1-2/1-2:1.0";
    device.node = "16c0_05df_1-2";
    device.vendorId = 0x16C0;
    device.productId = 0x05DF;
    device.product = "Zentio \"USB\"\nthermometer";
    device.serial = "";
    device.description = device.product;
    return device;
}

reader::Reading Report()
{
    reader::Reading reading;
    reading.time = At(2026, 12, 19, 8, 30, 5, 123);
    reading.reportId = 0;
    reading.data = "27 01 00 00 ";
    reading.kelvins = 295;
    reading.correction = -25;
    reading.celsius = -3;
    return reading;
}

TEST(ReadingLine, TimeNameAndReadingTabSeparated)
{
    EXPECT_EQ(reader::ReadingLine(Thermometer(), Report()),
        "2026-12-19T08:30:05.123Z\tZentio \"USB\"\\x0Athermometer\t-3 \u00B0C");
    reader::DeviceIdentity named = Thermometer();
    named.label = "Kitchen";
    EXPECT_EQ(reader::ReadingLine(named, Report()), "2026-12-19T08:30:05.123Z\tKitchen\t-3 \u00B0C");
}

TEST(ReadingJson, FieldsInOrderWithTheirTypes)
{
    EXPECT_EQ(reader::ReadingJson(Thermometer(), Report()),
        "{\"time\":\"2026-12-19T08:30:05.123Z\","
        "\"device\":\"/sys/devices/pci0000:00/0000:00:01.2/usb1/1-2/1-2:1.0\","
        "\"node\":\"16c0_05df_1-2\",\"vendor_id\":\"16c0\",\"product_id\":\"05df\","
        "\"product\":\"Zentio \\\"USB\\\"\\nthermometer\",\"serial\":\"\",\"report_id\":0,"
        "\"data\":\"27 01 00 00 \",\"kelvins\":295,\"correction\":-25,\"celsius\":-3}");
}

TEST(ReadingJson, ExtremesAreExactIntegers)
{
    reader::Reading reading = Report();
    reading.kelvins = 4294967295U;
    reading.correction = 2147483647;
    reading.celsius = 6442450669;
    reading.reportId = 255;
    const auto parsed = nlohmann::json::parse(reader::ReadingJson(Thermometer(), reading));
    EXPECT_EQ(parsed["kelvins"].get<std::uint64_t>(), 4294967295U);
    EXPECT_EQ(parsed["correction"].get<std::int64_t>(), 2147483647);
    EXPECT_EQ(parsed["celsius"].get<std::int64_t>(), 6442450669);
    EXPECT_EQ(parsed["report_id"].get<int>(), 255);
}

TEST(ReadingJson, InvalidUtf8BecomesReplacementCharacter)
{
    reader::DeviceIdentity device = Thermometer();
    device.product = "Zen\xFFtio";
    device.serial = "\xC3";
    const auto parsed = nlohmann::json::parse(reader::ReadingJson(device, Report()));
    EXPECT_EQ(parsed["product"].get<std::string>(), "Zen\uFFFDtio");
    EXPECT_EQ(parsed["serial"].get<std::string>(), "\uFFFD");
}

TEST(ReadingJson, LabelOnlyWhenNamed)
{
    reader::DeviceIdentity named = Thermometer();
    named.label = "Kitchen";
    EXPECT_FALSE(nlohmann::json::parse(reader::ReadingJson(Thermometer(), Report())).contains("label"));
    EXPECT_EQ(nlohmann::json::parse(reader::ReadingJson(named, Report()))["label"], "Kitchen");
}

TEST(DeviceList, LineAndJson)
{
    EXPECT_EQ(reader::DeviceLine(Thermometer(), true),
        "16c0_05df_1-2\t/sys/devices/pci0000:00/0000:00:01.2/usb1/1-2/1-2:1.0\t16c0:05df\t"
        "Zentio \"USB\"\\x0Athermometer\treadable");
    EXPECT_EQ(
        reader::DeviceLine(Thermometer(), false).substr(reader::DeviceLine(Thermometer(), false).rfind('\t')),
        "\tnot readable");
    const auto parsed = nlohmann::json::parse(reader::DeviceJson(Thermometer(), false));
    EXPECT_EQ(parsed["node"], "16c0_05df_1-2");
    EXPECT_EQ(parsed["vendor_id"], "16c0");
    EXPECT_EQ(parsed["description"], "Zentio \"USB\"\nthermometer");
    EXPECT_EQ(parsed["readable"], false);
}

} // namespace
