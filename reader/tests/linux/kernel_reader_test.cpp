// zentio-thermo-read as a user runs it, against uhid thermometers in a real
// kernel: the program is started as a child, its output read from its file.
// Runs where /dev/uhid exists (as root, in the guest of scripts/kernel-runner);
// skipped elsewhere.
#include "packaging/tests/child_process.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/hid/linux/usb_gadget/kernel_test_gate.h"
#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"
#include "platform/ini/testing/temporary_folder.h"
#include "tools/virtual_thermometer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using packaging::testing::ChildProcess;
using packaging::testing::Launch;
using platform::hid::uhid::UhidDevice;
using namespace std::chrono_literals;

// Bounds every wait under QEMU's emulation; a passing test never waits this long.
constexpr auto kDeadline = 60s;

std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The JSON objects among the output's lines (stderr's texts are not JSON).
std::vector<nlohmann::json> JsonLines(const std::string& output)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(output)) {
        if (!line.empty() && line.front() == '{')
            objects.push_back(nlohmann::json::parse(line));
    }
    return objects;
}

// A uhid thermometer, 16C0:05DF unless told otherwise.
struct Thermometer {
    std::string name;
    std::string serial;
    std::uint32_t kelvins;
    std::uint32_t product = 0x05DF;
};

UhidDevice Make(const Thermometer& thermometer)
{
    auto description = tools::VirtualThermometer(thermometer.name, false);
    description.uniq = thermometer.serial;
    description.product = thermometer.product;
    auto created = UhidDevice::Create(description);
    if (!created)
        throw std::runtime_error(created.Error().Describe());
    return std::move(created).Value();
}

// Whether a hidraw node of the device named so is there, by the kernel's uevent of its HID device.
bool HidrawNodeOf(const std::string& name)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/sys/class/hidraw", error), end; !error && entry != end;
         entry.increment(error)) {
        std::ifstream uevent(entry->path() / "device" / "uevent");
        std::stringstream content;
        content << uevent.rdbuf();
        if (content.str().find("HID_NAME=" + name + "\n") != std::string::npos
            && std::filesystem::exists("/dev" / entry->path().filename()))
            return true;
    }
    return false;
}

class KernelReader : public testing::Test {
protected:
    void SetUp() override { ZENTIO_SKIP_WITHOUT_UHID(); }

    // Makes the devices and returns once each has its node, so that the reader finds them at its start.
    void Plug(const std::vector<Thermometer>& thermometers)
    {
        for (const Thermometer& thermometer : thermometers) {
            devices.push_back(Make(thermometer));
            reports.push_back(tools::KelvinReport(thermometer.kelvins));
        }
        for (const Thermometer& thermometer : thermometers)
            ASSERT_TRUE(WaitFor([&] { return HidrawNodeOf(thermometer.name); })) << thermometer.name;
    }

    // Polls `done` until it holds, sending every device's report and answering
    // the kernel meanwhile: a report sent before the reader has opened the
    // node is lost, so each is sent again until the reader has shown it.
    bool WaitFor(const std::function<bool()>& done, ChildProcess* child = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            for (std::size_t index = 0; index < devices.size(); ++index) {
                (void)devices[index].AnswerPendingEvents();
                (void)devices[index].SendInput(reports[index]);
            }
            // Paces the loop on the child's end where there is a child, else on the device's queue.
            if (child != nullptr && child->WaitForExit(50ms))
                return done();
            if (child == nullptr) {
                std::vector<pollfd> queues;
                for (const UhidDevice& device : devices)
                    queues.push_back({ device.EventDescriptor(), POLLIN, 0 });
                (void)::poll(queues.data(), queues.size(), 50);
            }
        }
        return done();
    }

    static std::optional<ChildProcess> StartReader(
        const std::vector<std::string>& options, const std::string& program = ZENTIO_READER)
    {
        Launch launch;
        launch.arguments = { program };
        launch.arguments.insert(launch.arguments.end(), options.begin(), options.end());
        launch.environment = packaging::testing::ToolEnvironment();
        auto started = ChildProcess::Start(launch);
        if (!started) {
            ADD_FAILURE() << started.Error().Describe();
            return std::nullopt;
        }
        return std::move(started).Value();
    }

    // Runs the reader to its end, sending reports meanwhile.
    std::pair<int, std::string> RunReader(const std::vector<std::string>& options)
    {
        auto child = StartReader(options);
        if (!child)
            return { -1, "" };
        std::optional<int> status;
        WaitFor([&] { return (status = child->WaitForExit(0ms)).has_value(); }, &*child);
        if (!status)
            status = child->WaitForExit(0ms);
        return { status.value_or(-1), child->Output() };
    }

    std::vector<UhidDevice> devices;
    std::vector<std::array<std::uint8_t, 4>> reports;
};

TEST_F(KernelReader, OnceJsonGivesEachThermometersNumbersWithTheCorrection)
{
    Plug({ { "Zentio reader A", "A1", 295 }, { "Zentio reader B", "B/2", 250 } });
    const auto [status, output] = RunReader({ "--once", "--json", "--correction", "-5", "--timeout", "50" });
    ASSERT_EQ(status, 0) << output;
    std::map<std::string, nlohmann::json> byNode;
    for (const auto& object : JsonLines(output))
        byNode[object["node"].get<std::string>()] = object;
    ASSERT_EQ(byNode.size(), 2U) << output;
    const auto& first = byNode.at("16c0_05df_A1");
    EXPECT_EQ(first["product"], "Zentio reader A");
    EXPECT_EQ(first["serial"], "A1");
    EXPECT_EQ(first["vendor_id"], "16c0");
    EXPECT_EQ(first["product_id"], "05df");
    EXPECT_EQ(first["report_id"], 0);
    EXPECT_EQ(first["data"], "27 01 00 00 ");
    EXPECT_EQ(first["kelvins"], 295);
    EXPECT_EQ(first["correction"], -5);
    EXPECT_EQ(first["celsius"], 17);
    EXPECT_EQ(first["device"].get<std::string>().rfind("/sys/devices/", 0), 0U) << first["device"];
    const auto& second = byNode.at("16c0_05df_B_2");
    EXPECT_EQ(second["kelvins"], 250);
    EXPECT_EQ(second["celsius"], -28);
    EXPECT_EQ(second["data"], "FA 00 00 00 ");
}

TEST_F(KernelReader, OnceWithoutAThermometerEndsWithOne)
{
    Plug({ { "Zentio not a thermometer", "", 295, 0x1234 } });
    const auto [status, output] = RunReader({ "--once", "--timeout", "2" });
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("no matching device"), std::string::npos) << output;
}

TEST_F(KernelReader, ListMatchAndAllSelectTheDevices)
{
    Plug({ { "Zentio listed thermometer", "T1", 295 }, { "Zentio listed other", "O1", 295, 0x1234 } });
    {
        const auto [status, output] = RunReader({ "--list" });
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find("16c0_05df_T1\t/sys/devices/"), std::string::npos) << output;
        EXPECT_NE(
            output.find("\t16c0:05df\tZentio listed thermometer (Serial=T1)\treadable\n"), std::string::npos)
            << output;
        EXPECT_EQ(output.find("Zentio listed other"), std::string::npos) << output;
    }
    {
        const auto [status, output]
            = RunReader({ "--list", "--json", "--match", "16c0:1234:Zentio listed other" });
        ASSERT_EQ(status, 0) << output;
        const auto objects = JsonLines(output);
        ASSERT_EQ(objects.size(), 1U) << output;
        EXPECT_EQ(objects[0]["node"], "16c0_1234_O1");
        EXPECT_EQ(objects[0]["readable"], true);
    }
    {
        const auto [status, output] = RunReader({ "--list", "--match", "16c0:05df:Another product" });
        ASSERT_EQ(status, 0) << output;
        EXPECT_EQ(output, "");
    }
    {
        const auto [status, output] = RunReader({ "--list", "--all" });
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find("16c0_05df_T1\t"), std::string::npos) << output;
        EXPECT_NE(output.find("16c0_1234_O1\t"), std::string::npos) << output;
    }
}

TEST_F(KernelReader, PlugReportsAndUnplugWhileRunning)
{
    auto child = StartReader({ "--name", "16c0_05df_P1=Kitchen" });
    ASSERT_TRUE(child);
    Plug({ { "Zentio plugged later", "P1", 300 } });
    const std::string arrival = "Обнаружено HID: Zentio plugged later (Serial=P1)\n";
    ASSERT_TRUE(WaitFor([&] { return child->Output().find("\tKitchen\t27 \u00B0C\n") != std::string::npos; }))
        << child->Output();
    const std::string output = child->Output();
    EXPECT_NE(output.find(arrival), std::string::npos) << output;
    // The line: UTC time with milliseconds, the label, the reading.
    const auto line = output.find("\tKitchen\t27 \u00B0C\n");
    const auto start = output.rfind('\n', line) == std::string::npos ? 0 : output.rfind('\n', line) + 1;
    const std::string time = output.substr(start, line - start);
    EXPECT_EQ(time.size(), 24U) << time;
    EXPECT_EQ(time.back(), 'Z') << time;

    ASSERT_TRUE(devices.front().Destroy().Ok());
    devices.clear();
    reports.clear();
    ASSERT_TRUE(WaitFor([&] {
        return child->Output().find("Удалено HID: Zentio plugged later (Serial=P1)\n") != std::string::npos;
    })) << child->Output();
    child->Signal(SIGTERM);
    EXPECT_EQ(child->WaitForExit(kDeadline), 0) << child->Output();
}

// The stored correction is the window program's, beside the reader's real
// path; a new file renamed over it counts from the next report on.
TEST_F(KernelReader, ReplacedSettingsFileChangesTheCorrection)
{
    const platform::ini::testing::TemporaryFolder folder;
    const std::string program = folder.Path() + "/zentio-thermo-read";
    std::filesystem::copy_file(ZENTIO_READER, program);
    const std::string settings = folder.Path() + "/zentio-thermo.ini";
    std::ofstream(settings) << "[temp]\nkorr=3\n";

    Plug({ { "Zentio corrected", "C1", 295 } });
    auto child = StartReader({ "--json" }, program);
    ASSERT_TRUE(child);
    const auto hasCorrection = [&](int correction) {
        for (const auto& object : JsonLines(child->Output())) {
            if (object["correction"] == correction)
                return object["celsius"] == 22 + correction;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return hasCorrection(3); })) << child->Output();

    std::ofstream(settings + ".new") << "[temp]\nkorr=-4\n";
    std::filesystem::rename(settings + ".new", settings);
    EXPECT_TRUE(WaitFor([&] { return hasCorrection(-4); })) << child->Output();
    child->Signal(SIGINT);
    EXPECT_EQ(child->WaitForExit(kDeadline), 0) << child->Output();
}

// A real USB device (a gadget on dummy_hcd): `device` is its USB interface's
// sysfs path, and without a serial its node is named by its USB port path.
TEST_F(KernelReader, UsbThermometerIsNamedByItsInterfaceAndPort)
{
    ZENTIO_SKIP_WITHOUT_USB_GADGETS();
    platform::hid::usb_gadget::UsbGadgetDescription description;
    description.vendor = 0x16C0;
    description.product = 0x05DF;
    description.productString = "Zentio USB reader";
    description.reportDescriptor = platform::hid::uhid::FourByteVendorDescriptor();
    description.reportLength = 4;
    auto created = platform::hid::usb_gadget::UsbGadgetDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();
    auto gadget = std::move(created).Value();
    ASSERT_TRUE(WaitFor([] { return HidrawNodeOf("Zentio USB reader"); }));

    auto child = StartReader({ "--once", "--json", "--correction", "1", "--timeout", "50" });
    ASSERT_TRUE(child);
    std::optional<int> status;
    const auto report = tools::KelvinReport(291);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!status && std::chrono::steady_clock::now() < deadline) {
        (void)gadget.SendInput(report, 1000ms);
        status = child->WaitForExit(100ms);
    }
    ASSERT_EQ(status, 0) << child->Output();
    const auto objects = JsonLines(child->Output());
    ASSERT_EQ(objects.size(), 1U) << child->Output();
    const std::string device = objects[0]["device"];
    const std::string node = objects[0]["node"];
    // .../usb1/1-1/1-1:1.0, and the node from the port path 1-1.
    const std::string port = std::filesystem::path(device).parent_path().filename().string();
    EXPECT_EQ(std::filesystem::path(device).filename().string(), port + ":1.0") << device;
    EXPECT_EQ(node, "16c0_05df_" + port) << device;
    EXPECT_EQ(objects[0]["serial"], "");
    EXPECT_EQ(objects[0]["kelvins"], 291);
    EXPECT_EQ(objects[0]["celsius"], 19);
}

// A reader of the lines that goes after the first one, as `| head -1` does:
// the reader's next write meets EPIPE and it ends quietly with status 0.
TEST_F(KernelReader, ClosedStdoutEndsQuietlyWithStatusZero)
{
    Plug({ { "Zentio piped", "Q1", 295 } });
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const std::string program = ZENTIO_READER;
    char* const arguments[] = { const_cast<char*>(program.c_str()), nullptr };
    char* const environment[] = { nullptr };
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        char buffer[256];
        while (::poll(&readable, 1, 0) == 1) {
            const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(count));
        }
        return received.find('\n') != std::string::npos;
    }));
    EXPECT_NE(received.find("\tZentio piped (Serial=Q1)\t22 \u00B0C\n"), std::string::npos) << received;
    ::close(pipeEnds[0]);

    int status = -1;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the reader went on writing into a closed pipe";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
