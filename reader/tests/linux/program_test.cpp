// zentio-thermo-read as a shell runs it, on what needs no device: refused
// command lines, --help and --version, and the end by signal.
#include "packaging/tests/child_process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using packaging::testing::Launch;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

packaging::testing::CommandOutcome RunReader(const std::vector<std::string>& options)
{
    Launch launch;
    launch.arguments = { ZENTIO_READER };
    launch.arguments.insert(launch.arguments.end(), options.begin(), options.end());
    launch.environment = packaging::testing::ToolEnvironment();
    return packaging::testing::RunCommand(launch, kDeadline);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> options;
    std::string message;
};

const RefusedCase kRefused[] = {
    { "unknown_option", { "--frobnicate" }, "unknown option: '--frobnicate'" },
    { "stray_argument", { "hidraw0" }, "unexpected argument: 'hidraw0'" },
    { "missing_value", { "--match" }, "--match needs a value" },
    { "bad_correction", { "--correction", "12a" }, "--correction: not an integer: '12a'" },
    { "bad_timeout", { "--once", "--timeout", "0" }, "--timeout: not a number of seconds > 0: '0'" },
    { "bad_interval", { "--interval", "-1" }, "--interval: not a number of seconds > 0: '-1'" },
    { "bad_match", { "--match", "zz:05df" }, "--match: not VID:PID or VID:PID:PRODUCT: 'zz:05df'" },
    { "bad_name", { "--name", "node" }, "--name: not NODE=LABEL: 'node'" },
    { "all_with_listen", { "--all", "--listen", "127.0.0.1:9999" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "all_with_textfile", { "--all", "--textfile", "/tmp/x.prom" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "all_with_mqtt", { "--all", "--mqtt", "127.0.0.1" },
        "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports" },
    { "once_and_list", { "--list", "--once" }, "--once and --list exclude each other" },
};

class RefusedCommandLine : public testing::TestWithParam<RefusedCase> { };

TEST_P(RefusedCommandLine, OneLineThenTheUsageAndStatusTwo)
{
    const auto outcome = RunReader(GetParam().options);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.output;
    EXPECT_EQ(
        outcome.output.rfind("zentio-thermo-read: " + GetParam().message + "\nUsage: zentio-thermo-read ", 0),
        0U)
        << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCommandLine, testing::ValuesIn(kRefused),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

TEST(ReaderProgram, HelpAndVersion)
{
    const auto help = RunReader({ "--help" });
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.output.rfind("Usage: zentio-thermo-read [OPTION]...\n", 0), 0U) << help.output;
    const auto version = RunReader({ "--version" });
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, "zentio-thermo-read " ZENTIO_VERSION "\n");
}

// Each termination signal ends the reader with status 0, whenever it comes:
// here already pending at its first moment, before its loop runs.
TEST(ReaderProgram, TerminationSignalsEndWithStatusZero)
{
    for (const int signal : { SIGTERM, SIGHUP, SIGINT }) {
        Launch launch;
        launch.arguments = { ZENTIO_READER };
        launch.environment = packaging::testing::ToolEnvironment();
        auto child = packaging::testing::ChildProcess::Start(launch, { signal, std::nullopt });
        ASSERT_TRUE(child) << child.Error().Describe();
        EXPECT_EQ(child.Value().WaitForExit(kDeadline), 0) << signal << ": " << child.Value().Output();
    }
}

} // namespace
