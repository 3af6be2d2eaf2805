// The virtual thermometer program in a real kernel: its device appears as a
// hidraw thermometer, sends its reading every second, and goes when the
// program is told to end. Runs where /dev/uhid exists (as root, in the guest
// of scripts/kernel-runner); skipped elsewhere.
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/testing/next_scan.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/process/linux/testing/wait_deadline.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using platform::hid::Access;
using platform::hid::FoundDevice;
using platform::hid::ReadOutcome;
using platform::hid::hidraw::LinuxBackend;
using platform::hid::hidraw::testing::ChangeNotifications;
using platform::hid::hidraw::testing::NextScanFinds;
using platform::process::testing::KillOnExpiry;
using platform::process::testing::WaitDeadline;

// Bounds each wait for the kernel under QEMU's emulation; a passing test never waits this long.
constexpr int kWaitMilliseconds = 30000;
constexpr std::chrono::milliseconds kWait(kWaitMilliseconds);

// One read from the device's node; a read still waiting at the limit is woken and the test fails with `what`.
ReadOutcome ReadWithin(
    platform::hid::DeviceChannel& channel, std::vector<std::uint8_t>& buffer, const char* what)
{
    const WaitDeadline deadline(what, kWait, [&channel] { channel.Wake(); });
    return channel.ReadReport(buffer).outcome;
}

struct EndSignalCase {
    const char* name;
    int signal;

    friend void PrintTo(const EndSignalCase& row, std::ostream* out)
    {
        *out << row.name << " (signal " << row.signal << ")";
    }
};

class VirtualThermometerProgram : public testing::TestWithParam<EndSignalCase> { };

TEST_P(VirtualThermometerProgram, SendsItsReadingAndDestroysItsDeviceAtTheEnd)
{
    ZENTIO_SKIP_WITHOUT_UHID();
    ChangeNotifications notifications;
    LinuxBackend backend("/sys", "/dev");
    const platform::Status started = notifications.Start(backend);
    ASSERT_TRUE(started) << started.Error().Describe();

    const std::string name = std::string("Zentio ") + GetParam().name;
    std::vector<std::string> arguments { ZENTIO_VIRTUAL_THERMOMETER, "--kelvins", "295", "--name", name };
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t program = 0;
    ASSERT_EQ(::posix_spawn(&program, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events)
        found = NextScanFinds(backend, notifications, name, std::chrono::milliseconds(kWaitMilliseconds));
    ASSERT_TRUE(found) << "the program's device did not appear";
    EXPECT_EQ(found->vendor, 0x16C0);
    EXPECT_EQ(found->product, 0x05DF);
    EXPECT_FALSE(found->numberedReports);
    EXPECT_EQ(found->inputReportLength, 5);

    auto channel = backend.Open(*found, Access::ReadWrite);
    ASSERT_TRUE(channel) << channel.Error().Describe();
    std::vector<std::uint8_t> buffer(found->inputReportLength);
    ASSERT_EQ(
        ReadWithin(*channel.Value(), buffer, "the read of the program's first report"), ReadOutcome::Report);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t> { 0x00, 0x27, 0x01, 0x00, 0x00 })); // 295 K

    ASSERT_EQ(::kill(program, GetParam().signal), 0);
    int status = 0;
    {
        // A program that does not end is shown and killed at the limit.
        const WaitDeadline deadline(
            "the virtual thermometer's end after the signal", kWait, KillOnExpiry(program), program);
        ASSERT_EQ(::waitpid(program, &status, 0), program);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The device was destroyed, not merely left behind by the process.
    std::vector<std::uint8_t> rest(found->inputReportLength);
    ReadOutcome outcome = ReadOutcome::Report;
    while (outcome == ReadOutcome::Report)
        outcome = ReadWithin(*channel.Value(), rest, "a read after the program's end");
    EXPECT_EQ(outcome, ReadOutcome::Gone);
}

INSTANTIATE_TEST_SUITE_P(Kernel, VirtualThermometerProgram,
    testing::Values(EndSignalCase { "interrupted thermometer", SIGINT },
        EndSignalCase { "terminated thermometer", SIGTERM }),
    [](const auto& row) { return std::string(row.param.signal == SIGINT ? "sigint" : "sigterm"); });

} // namespace
