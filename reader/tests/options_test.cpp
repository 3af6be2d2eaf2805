#include "reader/options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using reader::Mode;
using reader::Options;
using reader::ParseOptions;
using reader::UsageError;
using Arguments = std::vector<std::string>;
using namespace std::chrono_literals;

Options Parsed(const Arguments& arguments, const reader::BuildFeatures& features = {})
{
    auto result = ParseOptions(arguments, features);
    if (auto* error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    return std::get<Options>(result);
}

TEST(Options, DefaultsFollowTheThermometersWithLines)
{
    const Options options = Parsed({});
    EXPECT_EQ(options.mode, Mode::Follow);
    EXPECT_FALSE(options.json);
    EXPECT_FALSE(options.all);
    ASSERT_EQ(options.matches.size(), 1U);
    EXPECT_EQ(options.matches[0].vendorId, 0x16C0);
    EXPECT_EQ(options.matches[0].productId, 0x05DF);
    EXPECT_FALSE(options.matches[0].product);
    EXPECT_FALSE(options.correction);
    EXPECT_EQ(options.timeout, 5000ms);
    EXPECT_FALSE(options.interval);
    EXPECT_TRUE(options.PrintsReports());
}

TEST(Options, EveryValueInBothForms)
{
    const Options options = Parsed({ "--once", "--json", "--timeout=2.5", "--correction", "-7", "--match",
        "16c0:05df:Zentio: v2", "--match=1234:ABCD", "--name", "16c0_05df_1-2=Kitchen = north" });
    EXPECT_EQ(options.mode, Mode::Once);
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.timeout, 2500ms);
    EXPECT_EQ(options.correction, -7);
    ASSERT_EQ(options.matches.size(), 2U);
    EXPECT_EQ(options.matches[0].product, "Zentio: v2");
    EXPECT_EQ(options.matches[1].vendorId, 0x1234);
    EXPECT_EQ(options.matches[1].productId, 0xABCD);
    EXPECT_EQ(options.labels.at("16c0_05df_1-2"), "Kitchen = north");
}

TEST(Options, AllReadsEveryDeviceWithoutMatches)
{
    const Options options = Parsed({ "--all", "--list" });
    EXPECT_EQ(options.mode, Mode::List);
    EXPECT_TRUE(options.all);
    EXPECT_TRUE(options.matches.empty());
}

TEST(Options, ExportsPrintNothingPerReportUnlessAsked)
{
    const Options quiet = Parsed({ "--listen", "127.0.0.1:9999", "--textfile", "/tmp/t.prom" });
    EXPECT_EQ(quiet.exports.listen, "127.0.0.1:9999");
    EXPECT_EQ(quiet.exports.textfile, "/tmp/t.prom");
    EXPECT_FALSE(quiet.PrintsReports());
    const Options printing = Parsed({ "--mqtt", "broker:1883", "--mqtt-user", "u", "--mqtt-password-file",
        "/p", "--mqtt-prefix", "home", "--print" });
    EXPECT_EQ(printing.exports.mqttHost, "broker:1883");
    EXPECT_EQ(printing.exports.mqttUser, "u");
    EXPECT_EQ(printing.exports.mqttPasswordFile, "/p");
    EXPECT_EQ(printing.exports.mqttPrefix, "home");
    EXPECT_TRUE(printing.PrintsReports());
}

TEST(Options, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(Parsed({ "--once", "--help" }).mode, Mode::Help);
    EXPECT_EQ(Parsed({ "-h" }).mode, Mode::Help);
    EXPECT_EQ(Parsed({ "--version", "--list", "--once" }).mode, Mode::Version);
}

TEST(Options, IntervalInMilliseconds)
{
    EXPECT_EQ(Parsed({ "--interval", "60" }).interval, 60000ms);
    EXPECT_EQ(Parsed({ "--interval", "0.001" }).interval, 1ms);
}

struct RefusedCase {
    const char* name;
    Arguments arguments;
    std::string message;
};

const RefusedCase kRefused[] = {
    { "unknown_option", { "--colour" }, "unknown option: '--colour'" },
    { "single_dash_letter", { "-x" }, "unexpected argument: '-x'" },
    { "plain_argument", { "thermometer" }, "unexpected argument: 'thermometer'" },
    { "argument_after_double_dash", { "--", "x" }, "unexpected argument: 'x'" },
    { "switch_with_value", { "--json=yes" }, "--json takes no value" },
    { "value_missing", { "--timeout" }, "--timeout needs a value" },
    { "timeout_zero", { "--once", "--timeout", "0" }, "--timeout: not a number of seconds > 0: '0'" },
    { "timeout_negative", { "--once", "--timeout=-1" }, "--timeout: not a number of seconds > 0: '-1'" },
    { "timeout_four_decimals", { "--once", "--timeout=1.0005" },
        "--timeout: not a number of seconds > 0: '1.0005'" },
    { "timeout_trailing_dot", { "--once", "--timeout=1." }, "--timeout: not a number of seconds > 0: '1.'" },
    { "timeout_exponent", { "--once", "--timeout=1e3" }, "--timeout: not a number of seconds > 0: '1e3'" },
    { "timeout_too_long", { "--once", "--timeout=10000001" },
        "--timeout: not a number of seconds > 0: '10000001'" },
    { "interval_text", { "--interval", "soon" }, "--interval: not a number of seconds > 0: 'soon'" },
    { "interval_empty", { "--interval=" }, "--interval: not a number of seconds > 0: ''" },
    { "match_without_product_number", { "--match", "16c0" },
        "--match: not VID:PID or VID:PID:PRODUCT: '16c0'" },
    { "match_five_digits", { "--match", "16c00:05df" },
        "--match: not VID:PID or VID:PID:PRODUCT: '16c00:05df'" },
    { "match_not_hex", { "--match", "16g0:05df" }, "--match: not VID:PID or VID:PID:PRODUCT: '16g0:05df'" },
    { "match_empty_product", { "--match", "16c0:05df:" },
        "--match: not VID:PID or VID:PID:PRODUCT: '16c0:05df:'" },
    { "name_without_label", { "--name", "node=" }, "--name: not NODE=LABEL: 'node='" },
    { "name_without_node", { "--name", "=Kitchen" }, "--name: not NODE=LABEL: '=Kitchen'" },
    { "name_twice", { "--name", "a=1", "--name", "a=2" }, "--name: a second name for the node: 'a=2'" },
    { "correction_with_blank", { "--correction", "3 " }, "--correction: not an integer: '3 '" },
    { "correction_out_of_range", { "--correction", "2147483648" },
        "--correction: not an integer: '2147483648'" },
    { "correction_empty", { "--correction=" }, "--correction: not an integer: ''" },
    { "once_and_list", { "--once", "--list" }, "--once and --list exclude each other" },
    { "timeout_without_once", { "--timeout", "3" }, "--timeout needs --once" },
    { "interval_with_once", { "--once", "--interval", "3" },
        "--interval goes with neither --once nor --list" },
    { "all_and_match", { "--all", "--match", "1:2" }, "--all and --match exclude each other" },
    { "all_with_listen", { "--all", "--listen", "127.0.0.1:1" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "all_with_textfile", { "--textfile", "/t.prom", "--all" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "all_with_mqtt", { "--all", "--mqtt", "localhost" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "mqtt_user_without_mqtt", { "--mqtt-user", "u" },
        "--mqtt-user, --mqtt-password-file and --mqtt-prefix need --mqtt" },
    { "print_without_export", { "--print" }, "--print needs --listen, --textfile or --mqtt" },
    { "once_with_listen", { "--once", "--listen", "127.0.0.1:1" },
        "--once and --list go with neither --listen, --textfile nor --mqtt" },
    { "listen_empty", { "--listen=" }, "--listen: no address: ''" },
};

class RefusedOptionsTest : public testing::TestWithParam<RefusedCase> { };

TEST_P(RefusedOptionsTest, GiveOneLine)
{
    const RefusedCase& row = GetParam();
    const auto result = ParseOptions(row.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    EXPECT_EQ(std::get<UsageError>(result).message, row.message);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOptionsTest, testing::ValuesIn(kRefused),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

TEST(Options, MqttIsRefusedWhereTheBuildHasNone)
{
    const reader::BuildFeatures noMqtt { false };
    for (const Arguments& arguments :
        { Arguments { "--mqtt", "localhost" }, Arguments { "--mqtt-prefix=x" } }) {
        const auto result = ParseOptions(arguments, noMqtt);
        ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << arguments[0];
        EXPECT_NE(std::get<UsageError>(result).message.find("not in this build"), std::string::npos);
    }
}

TEST(Options, UsageNamesEveryOption)
{
    const std::string usage = reader::UsageText("zentio-thermo-read");
    for (const char* option : { "--json", "--once", "--timeout", "--list", "--interval", "--match", "--all",
             "--name", "--correction", "--listen", "--textfile", "--mqtt", "--mqtt-user",
             "--mqtt-password-file", "--mqtt-prefix", "--print", "--help", "--version" })
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
