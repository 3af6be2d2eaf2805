#include "reader/metrics_listen.h"
#include "reader/prometheus_exposition.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

reader::DeviceIdentity Thermometer(
    std::string device = "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0", std::string node = "16c0_05df_1-2")
{
    reader::DeviceIdentity identity;
    identity.device = std::move(device);
    identity.node = std::move(node);
    identity.vendorId = 0x16C0;
    identity.productId = 0x05DF;
    identity.product = "Zentio thermometer";
    return identity;
}

reader::Reading ReadingOf(std::uint32_t kelvins, std::int32_t correction, std::int64_t milliseconds)
{
    reader::Reading reading;
    reading.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
    reading.kelvins = kelvins;
    reading.correction = correction;
    reading.celsius = static_cast<std::int64_t>(kelvins) - 273 + correction;
    return reading;
}

struct EscapeRow {
    const char* name;
    std::string value;
    std::string escaped;
};

class LabelEscape : public testing::TestWithParam<EscapeRow> { };

TEST_P(LabelEscape, GivesValidEscapedUtf8)
{
    EXPECT_EQ(reader::EscapeLabelValue(GetParam().value), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Rows, LabelEscape,
    testing::Values(EscapeRow { "Plain", "Zentio thermometer", "Zentio thermometer" },
        EscapeRow { "Empty", "", "" }, EscapeRow { "Quote", "The \"best\" one", "The \\\"best\\\" one" },
        EscapeRow { "Backslash", "C:\\dev\\", "C:\\\\dev\\\\" },
        EscapeRow { "LineFeed", "two\nlines", "two\\nlines" },
        // Only the three the format names are escaped; a tab or CR is a valid character of a value.
        EscapeRow { "TabAndReturnKept", "a\tb\rc", "a\tb\rc" },
        EscapeRow { "Cyrillic", "Термометр", "Термометр" },
        EscapeRow { "FourByteSequence", "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1" },
        EscapeRow { "StrayContinuationByte", std::string("a\x80z"), "a\xEF\xBF\xBDz" },
        EscapeRow { "CutSequenceAtEnd", std::string("ok\xD0"), "ok\xEF\xBF\xBD" },
        EscapeRow { "OverlongSlash", std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD" },
        EscapeRow { "Surrogate", std::string("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        EscapeRow { "Latin1Byte", std::string("caf\xE9"), "caf\xEF\xBF\xBD" },
        EscapeRow { "NulKept", std::string("a\0b", 3), std::string("a\0b", 3) },
        EscapeRow { "InvalidThenQuote", std::string("\xFF\""), "\xEF\xBF\xBD\\\"" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Exposition, NoDeviceGivesEveryFamilyHeaderAndNoSample)
{
    const reader::MetricsSnapshot snapshot;
    EXPECT_EQ(reader::FormatExposition(snapshot),
        "# HELP zentio_thermo_temperature_celsius Latest reading of the thermometer in degrees Celsius, "
        "correction included.\n"
        "# TYPE zentio_thermo_temperature_celsius gauge\n"
        "# HELP zentio_thermo_kelvins Latest raw value of the thermometer's report in kelvins.\n"
        "# TYPE zentio_thermo_kelvins gauge\n"
        "# HELP zentio_thermo_reports_total Input reports read from the thermometer since it arrived.\n"
        "# TYPE zentio_thermo_reports_total counter\n"
        "# HELP zentio_thermo_last_report_timestamp_seconds When the latest report was read, in seconds "
        "since "
        "the Unix epoch.\n"
        "# TYPE zentio_thermo_last_report_timestamp_seconds gauge\n"
        "# HELP zentio_thermo_correction_celsius Correction in degrees Celsius added to every reading.\n"
        "# TYPE zentio_thermo_correction_celsius gauge\n");
}

TEST(Exposition, ReportedDeviceHasEverySeriesWithItsLabels)
{
    reader::MetricsSnapshot snapshot;
    const auto device = Thermometer();
    snapshot.DeviceArrived(device);
    snapshot.Report(device, ReadingOf(290, 0, 1'766'133'004'000));
    snapshot.Report(device, ReadingOf(295, 2, 1'766'133'005'123));
    const std::string labels
        = "{device=\"/sys/devices/pci0000:00/usb1/1-2/1-2:1.0\",node=\"16c0_05df_1-2\","
          "vendor_id=\"16c0\",product_id=\"05df\",product=\"Zentio thermometer\",serial=\"\"}";
    const auto text = reader::FormatExposition(snapshot);
    for (const auto& line : {
             "zentio_thermo_temperature_celsius" + labels + " 24\n",
             "zentio_thermo_kelvins" + labels + " 295\n",
             "zentio_thermo_reports_total" + labels + " 2\n",
             "zentio_thermo_last_report_timestamp_seconds" + labels + " 1766133005.123\n",
             std::string("zentio_thermo_correction_celsius 2\n"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST(Exposition, ArrivedDeviceWithoutReportHasOnlyItsCounterAtZero)
{
    reader::MetricsSnapshot snapshot;
    snapshot.DeviceArrived(Thermometer());
    const auto text = reader::FormatExposition(snapshot);
    EXPECT_NE(text.find("zentio_thermo_reports_total{"), std::string::npos);
    EXPECT_NE(text.find("\"} 0\n"), std::string::npos);
    EXPECT_EQ(text.find("zentio_thermo_temperature_celsius{"), std::string::npos);
    EXPECT_EQ(text.find("zentio_thermo_kelvins{"), std::string::npos);
    EXPECT_EQ(text.find("\nzentio_thermo_correction_celsius "), std::string::npos);
}

TEST(Exposition, RemovedDeviceSeriesGoAndOthersStay)
{
    reader::MetricsSnapshot snapshot;
    const auto first = Thermometer("/sys/a", "16c0_05df_A");
    const auto second = Thermometer("/sys/b", "16c0_05df_B");
    snapshot.Report(first, ReadingOf(290, 0, 1000));
    snapshot.Report(second, ReadingOf(300, 0, 1000));
    snapshot.DeviceRemoved(first);
    const auto text = reader::FormatExposition(snapshot);
    EXPECT_EQ(text.find("16c0_05df_A"), std::string::npos) << text;
    EXPECT_NE(text.find("node=\"16c0_05df_B\""), std::string::npos) << text;
    // The correction is not a device's: it stays.
    EXPECT_NE(text.find("zentio_thermo_correction_celsius 0\n"), std::string::npos) << text;
}

TEST(Exposition, ReturningDeviceCountsFromZeroAgain)
{
    reader::MetricsSnapshot snapshot;
    const auto device = Thermometer();
    snapshot.Report(device, ReadingOf(290, 0, 1000));
    snapshot.Report(device, ReadingOf(290, 0, 2000));
    snapshot.DeviceRemoved(device);
    snapshot.DeviceArrived(device);
    snapshot.Report(device, ReadingOf(290, 0, 3000));
    EXPECT_NE(reader::FormatExposition(snapshot).find("\"} 1\n"), std::string::npos);
}

TEST(Exposition, HostileProductTextsStayInsideTheirLabel)
{
    reader::MetricsSnapshot snapshot;
    auto device = Thermometer();
    device.product = std::string("Evil\"} 1\nzentio_thermo_kelvins 9\\\xFF");
    device.serial = "S\nN";
    device.label = "Kitchen \"north\"";
    snapshot.Report(device, ReadingOf(290, 0, 1000));
    const auto text = reader::FormatExposition(snapshot);
    EXPECT_NE(
        text.find("product=\"Evil\\\"} 1\\nzentio_thermo_kelvins 9\\\\\xEF\xBF\xBD\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("serial=\"S\\nN\""), std::string::npos) << text;
    EXPECT_NE(text.find(",label=\"Kitchen \\\"north\\\"\"}"), std::string::npos) << text;
    // Every line is a comment or a sample of one of our families.
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const auto line = text.substr(start, end - start);
        EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("zentio_thermo_", 0) == 0) << line;
        start = end + 1;
    }
}

TEST(Exposition, ExtremeValuesAreWrittenInFull)
{
    reader::MetricsSnapshot snapshot;
    const auto device = Thermometer();
    reader::Reading reading = ReadingOf(0xFFFFFFFFu, -2'147'483'647 - 1, 0);
    reading.celsius = static_cast<std::int64_t>(0xFFFFFFFFu) - 273 - 2'147'483'648LL;
    snapshot.Report(device, reading);
    const auto text = reader::FormatExposition(snapshot);
    EXPECT_NE(text.find("} 4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("} 2147483374\n"), std::string::npos) << text;
    EXPECT_NE(text.find("} 0.000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zentio_thermo_correction_celsius -2147483648\n"), std::string::npos) << text;
}

struct ListenRow {
    const char* name;
    const char* text;
    bool accepted;
    const char* host;
    std::uint16_t port;
    bool ipv6;
};

class ListenAddressText : public testing::TestWithParam<ListenRow> { };

TEST_P(ListenAddressText, IsReadOrRefused)
{
    const auto& row = GetParam();
    std::string error;
    const auto address = reader::ParseListenAddress(row.text, error);
    ASSERT_EQ(address.has_value(), row.accepted) << error;
    if (!row.accepted) {
        EXPECT_NE(error.find(std::string("\"") + row.text + "\""), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(address->host, row.host);
    EXPECT_EQ(address->port, row.port);
    EXPECT_EQ(address->ipv6, row.ipv6);
    EXPECT_EQ(reader::DescribeListenAddress(*address),
        std::string(row.text).find(':') == std::string::npos || std::string(row.text).back() == ']'
            ? reader::DescribeListenAddress({ row.host, reader::kDefaultMetricsPort, row.ipv6 })
            : std::string(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, ListenAddressText,
    testing::Values(ListenRow { "Loopback", "127.0.0.1:9999", true, "127.0.0.1", 9999, false },
        ListenRow { "Any", "0.0.0.0:10940", true, "0.0.0.0", 10940, false },
        ListenRow { "Ipv6Loopback", "[::1]:8080", true, "::1", 8080, true },
        ListenRow { "Ipv6Any", "[::]:1", true, "::", 1, true },
        ListenRow { "HighestPort", "127.0.0.1:65535", true, "127.0.0.1", 65535, false },
        ListenRow { "DefaultPort", "127.0.0.1", true, "127.0.0.1", reader::kDefaultMetricsPort, false },
        ListenRow { "Ipv6DefaultPort", "[::1]", true, "::1", reader::kDefaultMetricsPort, true },
        ListenRow { "PortZero", "127.0.0.1:0", false, "", 0, false },
        ListenRow { "PortTooLarge", "127.0.0.1:65536", false, "", 0, false },
        ListenRow { "PortWithSign", "127.0.0.1:+80", false, "", 0, false },
        ListenRow { "PortEmpty", "127.0.0.1:", false, "", 0, false },
        ListenRow { "PortWithSpace", "127.0.0.1: 80", false, "", 0, false },
        ListenRow { "PortOnly", ":9999", false, "", 0, false },
        ListenRow { "Empty", "", false, "", 0, false },
        ListenRow { "HostName", "localhost:9999", false, "", 0, false },
        ListenRow { "OctetTooLarge", "256.0.0.1:80", false, "", 0, false },
        ListenRow { "ThreeOctets", "127.0.1:80", false, "", 0, false },
        ListenRow { "FiveOctets", "1.2.3.4.5:80", false, "", 0, false },
        ListenRow { "Ipv6WithoutBrackets", "::1:80", false, "", 0, false },
        ListenRow { "Ipv6Unclosed", "[::1:80", false, "", 0, false },
        ListenRow { "Ipv6Junk", "[zz]:80", false, "", 0, false },
        ListenRow { "Ipv6NoColonBeforePort", "[::1]80", false, "", 0, false }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
