// zentio-thermo-read.exe as a console user or a script runs it, under Wine
// (or on Windows): its standard output and error redirected to a pipe, so
// they come as UTF-8. Wine's own virtual HID mouse and keyboard are the devices.
#include "platform/text/windows/wide_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace {

struct Outcome {
    DWORD status = 0;
    std::string output;
};

// A child's whole output before its end; the wait is bounded.
std::optional<Outcome> RunReader(const std::string& arguments)
{
    SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (::CreatePipe(&readEnd, &writeEnd, &inherited, 0) == FALSE)
        return std::nullopt;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring commandLine = L"\"" + platform::text::WideFromUtf8(ZENTIO_READER) + L"\" "
        + platform::text::WideFromUtf8(arguments);
    PROCESS_INFORMATION process {};
    const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (started == FALSE) {
        ::CloseHandle(readEnd);
        return std::nullopt;
    }
    Outcome outcome;
    char buffer[4096];
    DWORD count = 0;
    // Ends when the child (and every copy of the write end) has gone.
    while (::ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) != FALSE && count > 0)
        outcome.output.append(buffer, count);
    ::CloseHandle(readEnd);
    const bool ended = ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(process.hProcess, 99);
    ::GetExitCodeProcess(process.hProcess, &outcome.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (!ended)
        return std::nullopt;
    return outcome;
}

struct CommandCase {
    const char* name;
    std::string arguments;
    DWORD status;
    // The output starts with it.
    std::string start;
};

const CommandCase kCommands[] = {
    { "version", "--version", 0, "zentio-thermo-read " ZENTIO_VERSION "\n" },
    { "help", "--help", 0, "Usage: zentio-thermo-read [OPTION]...\n" },
    { "unknown_option", "--bogus", 2,
        "zentio-thermo-read: unknown option: '--bogus'\nUsage: zentio-thermo-read " },
    { "bad_correction", "--correction 1.5", 2, "zentio-thermo-read: --correction: not an integer: '1.5'\n" },
    { "mqtt_not_in_this_build", "--mqtt 127.0.0.1", 2, "zentio-thermo-read: --mqtt: not in this build\n" },
    { "all_with_listen", "--all --listen 127.0.0.1:1", 2,
        "zentio-thermo-read: --all is refused with --listen, --textfile and --mqtt" },
    { "once_without_thermometer", "--once --timeout 1", 1, "no matching device\n" },
    { "list_without_thermometer", "--list", 0, "" },
};

class ReaderCommand : public testing::TestWithParam<CommandCase> { };

TEST_P(ReaderCommand, StatusAndOutput)
{
    const auto outcome = RunReader(GetParam().arguments);
    ASSERT_TRUE(outcome) << "did not end";
    EXPECT_EQ(outcome->status, GetParam().status) << outcome->output;
    EXPECT_EQ(outcome->output.rfind(GetParam().start, 0), 0U) << outcome->output;
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderCommand, testing::ValuesIn(kCommands),
    [](const testing::TestParamInfo<CommandCase>& row) { return std::string(row.param.name); });

TEST(ReaderList, AllListsTheSystemsHidDevicesAsJson)
{
    const auto outcome = RunReader("--list --all --json");
    ASSERT_TRUE(outcome) << "did not end";
    ASSERT_EQ(outcome->status, 0U) << outcome->output;
    std::istringstream lines(outcome->output);
    int devices = 0;
    for (std::string line; std::getline(lines, line); ++devices) {
        const auto object = nlohmann::json::parse(line);
        // The device instance id, and a node made of it where there is no serial.
        EXPECT_EQ(object["device"].get<std::string>().rfind("HID\\", 0), 0U) << line;
        EXPECT_EQ(object["node"].get<std::string>().find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
            std::string::npos)
            << line;
        EXPECT_EQ(object["vendor_id"].get<std::string>().size(), 4U) << line;
    }
    EXPECT_GT(devices, 0) << "Wine gives a HID mouse and keyboard";
}

} // namespace
