#include "platform/hid/linux/report_descriptor.h"
#include "tools/virtual_thermometer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace {

using platform::hid::hidraw::ReportDescriptorSummary;
using platform::hid::hidraw::SummarizeReportDescriptor;
using tools::ParseThermometerOptions;
using tools::ReadingAt;
using tools::ThermometerOptions;

TEST(VirtualThermometer, IsTheThermometerOfOneFourByteReport)
{
    for (const bool numbered : { false, true }) {
        const auto description = tools::VirtualThermometer("Zentio virtual thermometer", numbered);
        EXPECT_EQ(description.vendor, 0x16C0u);
        EXPECT_EQ(description.product, 0x05DFu);
        EXPECT_EQ(description.name, "Zentio virtual thermometer");
        const auto summary = SummarizeReportDescriptor(description.reportDescriptor);
        ASSERT_TRUE(std::holds_alternative<ReportDescriptorSummary>(summary));
        EXPECT_EQ(std::get<ReportDescriptorSummary>(summary).numberedInputReports, numbered);
        EXPECT_EQ(std::get<ReportDescriptorSummary>(summary).longestInputReportBytes, 4u);
    }
}

TEST(VirtualThermometer, ReportIsTheReadingLittleEndian)
{
    EXPECT_EQ(tools::KelvinReport(295), (std::array<std::uint8_t, 4> { 0x27, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(tools::KelvinReport(0x12345678), (std::array<std::uint8_t, 4> { 0x78, 0x56, 0x34, 0x12 }));
    EXPECT_EQ(tools::KelvinReport(0xFFFFFFFF), (std::array<std::uint8_t, 4> { 0xFF, 0xFF, 0xFF, 0xFF }));
}

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::uint32_t low;
    std::uint32_t high;
    std::string deviceName;

    friend void PrintTo(const OptionsCase& row, std::ostream* out)
    {
        *out << row.name << " (arguments " << ::testing::PrintToString(row.arguments) << ", low "
             << ::testing::PrintToString(row.low) << ", high " << ::testing::PrintToString(row.high)
             << ", deviceName " << ::testing::PrintToString(row.deviceName) << ")";
    }
};

class AcceptedOptions : public testing::TestWithParam<OptionsCase> { };

TEST_P(AcceptedOptions, GiveTheReadingAndName)
{
    const auto parsed = ParseThermometerOptions(GetParam().arguments);
    ASSERT_TRUE(std::holds_alternative<ThermometerOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<ThermometerOptions>(parsed);
    EXPECT_EQ(options.low, GetParam().low);
    EXPECT_EQ(options.high, GetParam().high);
    EXPECT_EQ(options.name, GetParam().deviceName);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedOptions,
    testing::Values(OptionsCase { "none", {}, 295, 295, "Zentio virtual thermometer" },
        OptionsCase { "fixed", { "--kelvins", "300" }, 300, 300, "Zentio virtual thermometer" },
        OptionsCase { "zero", { "--kelvins", "0" }, 0, 0, "Zentio virtual thermometer" },
        OptionsCase { "largest", { "--kelvins", "4294967295" }, 4294967295u, 4294967295u,
            "Zentio virtual thermometer" },
        OptionsCase { "ramp", { "--ramp", "290:300" }, 290, 300, "Zentio virtual thermometer" },
        OptionsCase { "flat_ramp", { "--ramp", "290:290" }, 290, 290, "Zentio virtual thermometer" },
        OptionsCase { "name_and_ramp", { "--name", "Lab", "--ramp", "1:2" }, 1, 2, "Lab" }),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;

    friend void PrintTo(const RefusedCase& row, std::ostream* out)
    {
        *out << row.name << " (arguments " << ::testing::PrintToString(row.arguments) << ")";
    }
};

class RefusedOptions : public testing::TestWithParam<RefusedCase> { };

TEST_P(RefusedOptions, SayWhatIsWrong)
{
    const auto parsed = ParseThermometerOptions(GetParam().arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_FALSE(std::get<std::string>(parsed).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOptions,
    testing::Values(RefusedCase { "unknown", { "--celsius", "22" } },
        RefusedCase { "missing_value", { "--kelvins" } }, RefusedCase { "negative", { "--kelvins", "-1" } },
        RefusedCase { "above_32_bits", { "--kelvins", "4294967296" } },
        RefusedCase { "not_a_number", { "--kelvins", "warm" } },
        RefusedCase { "fraction", { "--kelvins", "295.15" } },
        RefusedCase { "ramp_without_colon", { "--ramp", "290" } },
        RefusedCase { "ramp_half", { "--ramp", "290:" } },
        RefusedCase { "ramp_downwards", { "--ramp", "300:290" } },
        RefusedCase { "two_readings", { "--kelvins", "1", "--ramp", "1:2" } }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(VirtualThermometerReading, FixedStaysAndRampGoesUpAndDownAKelvinASecond)
{
    const ThermometerOptions fixed { 295, 295, "x" };
    EXPECT_EQ(ReadingAt(fixed, 0), 295u);
    EXPECT_EQ(ReadingAt(fixed, 1000000), 295u);

    const ThermometerOptions ramp { 290, 293, "x" };
    std::vector<std::uint32_t> readings;
    for (std::uint64_t step = 0; step < 9; ++step)
        readings.push_back(ReadingAt(ramp, step));
    EXPECT_EQ(readings, (std::vector<std::uint32_t> { 290, 291, 292, 293, 292, 291, 290, 291, 292 }));

    // The widest ramp neither overflows nor leaves its range.
    const ThermometerOptions widest { 0, 4294967295u, "x" };
    EXPECT_EQ(ReadingAt(widest, 4294967295u), 4294967295u);
    EXPECT_EQ(ReadingAt(widest, 4294967296u), 4294967294u);
    EXPECT_EQ(ReadingAt(widest, 2 * 4294967295ull), 0u);
}

} // namespace
