// zentio-thermo-read.exe under Wine against a uhid thermometer in a real
// kernel, through Wine's HID stack (winebus on hidraw). Runs in the guest of
// reader/tests/run-wine-kernel-tests.sh, which gives the program and the Wine
// prefix in the environment and starts udevd; skipped elsewhere.
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "tools/virtual_thermometer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::hid::uhid::UhidDevice;
using Clock = std::chrono::steady_clock;

// Wine's first start in the guest takes about 20 s under TCG; a passing test never waits this long.
constexpr std::chrono::seconds kWineWait { 150 };

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the reader under Wine to its end, its stdout through a pipe, sending
// the device's report and answering the kernel for it meanwhile: a report sent
// before Wine has opened the node is lost, so it is sent again until the end.
std::optional<Outcome> RunUnderWine(
    const std::vector<std::string>& options, UhidDevice& device, const std::array<std::uint8_t, 4>& report)
{
    int output[2] = { -1, -1 };
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    const std::string wine = Environment("ZENTIO_WINE").empty() ? "wine" : Environment("ZENTIO_WINE");
    const std::string program = Environment("ZENTIO_WINDOWS_READER");
    std::vector<std::string> environment { "WINEPREFIX=" + Environment("ZENTIO_WINE_PREFIX"),
        "WINEDEBUG=-all" };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("WINEPREFIX=") && !entry.starts_with("WINEDEBUG="))
            environment.emplace_back(entry);
    }
    std::vector<char*> environmentPointers;
    environmentPointers.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argumentTexts { wine, program };
    argumentTexts.insert(argumentTexts.end(), options.begin(), options.end());
    std::vector<char*> arguments;
    arguments.reserve(argumentTexts.size() + 1);
    for (std::string& argument : argumentTexts)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::execvpe(wine.c_str(), arguments.data(), environmentPointers.data());
        ::_exit(127);
    }
    ::close(output[1]);
    if (pid < 0) {
        ::close(output[0]);
        return std::nullopt;
    }

    Outcome outcome;
    const auto deadline = Clock::now() + kWineWait;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        (void)device.AnswerPendingEvents();
        (void)device.SendInput(report);
        // Paced by the reader's output: the loop goes round when it writes, or every 100 ms.
        pollfd readable { output[0], POLLIN, 0 };
        if (::poll(&readable, 1, 100) == 1) {
            char buffer[4096];
            const ssize_t count = ::read(output[0], buffer, sizeof buffer);
            if (count > 0)
                outcome.output.append(buffer, static_cast<std::size_t>(count));
            else
                ended = true; // the end of the pipe: the reader and Wine have gone
        }
    }
    ::close(output[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!ended)
        return std::nullopt;
    return outcome;
}

TEST(WineReaderKernel, OnceJsonReadsTheThermometerThroughWinesHidStack)
{
    ZENTIO_SKIP_WITHOUT_UHID();
    if (Environment("ZENTIO_WINDOWS_READER").empty() || Environment("ZENTIO_WINE_PREFIX").empty())
        GTEST_SKIP() << "ZENTIO_WINDOWS_READER and ZENTIO_WINE_PREFIX are not set "
                        "(reader/tests/run-wine-kernel-tests.sh sets them)";
    ASSERT_EQ(::access("/run/udev/control", F_OK), 0) << "systemd-udevd is not running";

    auto description = tools::VirtualThermometer("Zentio under Wine", false);
    auto created = UhidDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();
    UhidDevice device = std::move(created).Value();
    const auto report = tools::KelvinReport(300);

    const auto once
        = RunUnderWine({ "--once", "--json", "--correction", "2", "--timeout", "120" }, device, report);
    ASSERT_TRUE(once) << "the reader did not end";
    ASSERT_EQ(once->status, 0) << once->output;
    std::istringstream lines(once->output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << once->output;
    const auto object = nlohmann::json::parse(line);
    EXPECT_EQ(object["vendor_id"], "16c0");
    EXPECT_EQ(object["product_id"], "05df");
    EXPECT_EQ(object["product"], "Zentio under Wine");
    EXPECT_EQ(object["kelvins"], 300);
    EXPECT_EQ(object["correction"], 2);
    EXPECT_EQ(object["celsius"], 29);
    EXPECT_EQ(object["data"], "2C 01 00 00 ");
    // The device instance id, and a node made of it: the device has no serial and Windows tells no port path.
    EXPECT_EQ(object["device"].get<std::string>().rfind("HID\\VID_16C0&PID_05DF", 0), 0U) << line;
    EXPECT_EQ(object["node"].get<std::string>().rfind("16c0_05df_", 0), 0U) << line;

    const auto list = RunUnderWine({ "--list" }, device, report);
    ASSERT_TRUE(list) << "the reader did not end";
    EXPECT_EQ(list->status, 0) << list->output;
    EXPECT_NE(list->output.find("\t16c0:05df\tZentio under Wine\treadable\n"), std::string::npos)
        << list->output;
}

} // namespace
