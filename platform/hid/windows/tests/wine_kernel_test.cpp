// The Windows HID backend against a real kernel: uhid devices made here are
// seen by zentio_hid_probe (a Windows build) under Wine, whose winebus reads
// them through hidraw. Runs where /dev/uhid exists (as root, in the guest of
// scripts/kernel-runner) and the probe and a Wine prefix are given; skipped
// elsewhere.
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/process/linux/testing/wait_deadline.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::hid::uhid::UhidDevice;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Bounds every wait for Wine, so that a failing test does not hang. Wine's
// first start in the guest takes about 20 s under TCG; no wait comes near
// this when the test passes.
constexpr std::chrono::seconds kWineWait { 120 };

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// One "device" line of the probe.
struct ProbeDevice {
    std::string vendor;
    std::string product;
    int inputReportLength = 0;
    bool numberedReports = false;
    std::string productText;
    std::string serial;
};

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

// zentio_hid_probe running under Wine, spoken to line by line. While it waits
// for the probe it also answers the uhid devices' requests, as their driver.
class WineProbe {
public:
    WineProbe(const std::string& probe, const std::string& prefix)
    {
        int toProbe[2] = { -1, -1 };
        int fromProbe[2] = { -1, -1 };
        if (::pipe2(toProbe, O_CLOEXEC) != 0 || ::pipe2(fromProbe, O_CLOEXEC) != 0)
            return;
        const std::string wine = Environment("ZENTIO_WINE").empty() ? "wine" : Environment("ZENTIO_WINE");
        // Made before the fork: the child only calls what is safe there.
        std::vector<std::string> environment { "WINEPREFIX=" + prefix, "WINEDEBUG=-all" };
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
        std::vector<char*> arguments { const_cast<char*>(wine.c_str()), const_cast<char*>(probe.c_str()),
            nullptr };

        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toProbe[0], STDIN_FILENO);
            ::dup2(fromProbe[1], STDOUT_FILENO);
            ::execvpe(wine.c_str(), arguments.data(), environmentPointers.data());
            ::_exit(127);
        }
        ::close(toProbe[0]);
        ::close(fromProbe[1]);
        m_input = toProbe[1];
        m_output = fromProbe[0];
    }

    WineProbe(const WineProbe&) = delete;
    WineProbe& operator=(const WineProbe&) = delete;

    ~WineProbe()
    {
        if (m_input >= 0)
            ::close(m_input); // the probe ends at the end of its input
        if (m_pid > 0) {
            // A program that does not end at the end of its input is shown and killed.
            const platform::process::testing::WaitDeadline deadline(
                "the end of a Wine program at the end of its input", kWineWait,
                platform::process::testing::KillOnExpiry(m_pid), m_pid);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }

    [[nodiscard]] bool Started() const { return m_pid > 0; }

    // Ends the program if it still runs, for a test that failed before it could close it.
    void Kill() const
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    // Waits for the program's end, answering the devices and calling
    // `meanwhile` at least every 100 ms: its exit status, or nullopt when it
    // did not end in time.
    template <typename Meanwhile>
    std::optional<int> ExitStatus(const std::vector<UhidDevice*>& devices, Meanwhile meanwhile)
    {
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (process < 0)
            return std::nullopt;
        const Clock::time_point deadline = Clock::now() + kWineWait;
        std::optional<int> status;
        while (!status && Clock::now() < deadline) {
            std::vector<pollfd> watched { { process, POLLIN, 0 } };
            for (const UhidDevice* device : devices)
                watched.push_back({ device->EventDescriptor(), POLLIN, 0 });
            if (::poll(watched.data(), watched.size(), 100) < 0 && errno != EINTR)
                break;
            for (UhidDevice* device : devices) {
                if (!device->AnswerPendingEvents().Ok())
                    break;
            }
            if (watched[0].revents != 0) {
                int waited = 0;
                if (::waitpid(m_pid, &waited, 0) == m_pid && WIFEXITED(waited))
                    status = WEXITSTATUS(waited);
                m_pid = -1;
                break;
            }
            meanwhile();
        }
        ::close(process);
        return status;
    }

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        ASSERT_EQ(::write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The next line other than "changed", which is only counted; nullopt when
    // none came in time or the probe ended.
    std::optional<std::string> NextLine(const std::vector<UhidDevice*>& devices)
    {
        const Clock::time_point deadline = Clock::now() + kWineWait;
        while (m_lines.empty()) {
            if (!Read(devices, deadline)) {
                ShowStuck("no line came");
                return std::nullopt;
            }
        }
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }

    // Waits until more than `seen` change notifications have come.
    bool WaitForChangesAfter(int seen, const std::vector<UhidDevice*>& devices)
    {
        const Clock::time_point deadline = Clock::now() + kWineWait;
        while (m_changes <= seen) {
            if (!Read(devices, deadline)) {
                ShowStuck("no change notification came");
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] int Changes() const { return m_changes; }

    std::vector<ProbeDevice> List(const std::vector<UhidDevice*>& devices)
    {
        Send("list");
        std::vector<ProbeDevice> listed;
        while (const std::optional<std::string> line = NextLine(devices)) {
            if (line->starts_with("listed"))
                break;
            const std::vector<std::string> fields = SplitTabs(*line);
            if (fields.size() != 7 || fields[0] != "device") {
                ADD_FAILURE() << "unexpected line: " << *line;
                continue;
            }
            listed.push_back(
                { fields[1], fields[2], std::stoi(fields[3]), fields[4] == "1", fields[5], fields[6] });
        }
        return listed;
    }

private:
    // A wait for the program that ended without what it waited for: the
    // program's stack, if it still runs, goes to the test's output.
    void ShowStuck(const std::string& what) const
    {
        if (m_pid <= 0 || ::kill(m_pid, 0) != 0) {
            std::cerr << what << ": the Wine program has ended\n";
            return;
        }
        std::cerr << what << " within " << kWineWait.count() << " s; the stack of the Wine program (process "
                  << m_pid << "):\n"
                  << platform::process::testing::StackOf(m_pid);
    }

    // Takes what the probe wrote, answering the devices meanwhile.
    bool Read(const std::vector<UhidDevice*>& devices, Clock::time_point deadline)
    {
        std::vector<pollfd> watched { { m_output, POLLIN, 0 } };
        for (const UhidDevice* device : devices)
            watched.push_back({ device->EventDescriptor(), POLLIN, 0 });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0)
            return errno == EINTR;
        for (UhidDevice* device : devices) {
            if (!device->AnswerPendingEvents().Ok())
                return false;
        }
        if (watched[0].revents == 0)
            return true;
        char chunk[4096];
        const ssize_t count = ::read(m_output, chunk, sizeof chunk);
        if (count <= 0)
            return count < 0 && errno == EINTR;
        m_pending.append(chunk, static_cast<std::size_t>(count));
        for (std::size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "changed")
                ++m_changes;
            else
                m_lines.push_back(std::move(line));
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    std::deque<std::string> m_lines;
    int m_changes = 0;
};

struct WineDeviceCase {
    const char* name;
    bool numbered;
    std::string deviceName;
    std::string uniq;
    Bytes report; // sent as the device sends it
    std::string read; // the bytes the probe reads, the report-ID byte first

    friend void PrintTo(const WineDeviceCase& row, std::ostream* out) { *out << row.name; }
};

// A uhid thermometer of 16C0:05DF with the row's name, serial and report numbering.
platform::hid::uhid::UhidDescription ThermometerDescription(const WineDeviceCase& row)
{
    platform::hid::uhid::UhidDescription description;
    description.name = row.deviceName;
    description.phys = "zentio-wine-test/input0";
    description.uniq = row.uniq;
    description.vendor = 0x16C0;
    description.product = 0x05DF;
    description.reportDescriptor = row.numbered ? platform::hid::uhid::NumberedFourByteVendorDescriptor()
                                                : platform::hid::uhid::FourByteVendorDescriptor();
    return description;
}

class WineKernelDevice : public testing::TestWithParam<WineDeviceCase> {
protected:
    static void TearDownTestSuite() { probe.reset(); }

    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        const std::string probePath = Environment("ZENTIO_WINDOWS_HID_PROBE");
        const std::string prefix = Environment("ZENTIO_WINE_PREFIX");
        if (probePath.empty() || prefix.empty())
            GTEST_SKIP() << "ZENTIO_WINDOWS_HID_PROBE and ZENTIO_WINE_PREFIX are not set "
                            "(platform/hid/windows/tests/run-wine-kernel-tests.sh sets them)";
        // Without udevd Wine sees no device come or go.
        ASSERT_EQ(::access("/run/udev/control", F_OK), 0) << "systemd-udevd is not running";
        if (!probe) {
            probe = std::make_unique<WineProbe>(probePath, prefix);
            ASSERT_TRUE(probe->Started());
            ASSERT_EQ(probe->NextLine({}), "ready");
        }
    }

    static std::unique_ptr<WineProbe> probe;
};

std::unique_ptr<WineProbe> WineKernelDevice::probe;

std::string ReportLine(const Bytes& bytes)
{
    std::string line = "report";
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    return line;
}

// A burst of 100 reports, the first data byte of each its number, sent while
// the reader under test is held. The kernel keeps 64 reports for Wine's own
// reader of the hidraw node, which may fall behind: `watcher`, a second handle
// of the device read all along, shows when Wine has taken each part of 25
// (as `watchPrefix` and the report line) before the next part is sent.
// `expected` gets the report lines the held reader is to read afterwards.
void SendBurst(UhidDevice& device, const WineDeviceCase& row, WineProbe& watcher,
    const std::string& watchPrefix, std::vector<std::string>& expected)
{
    const std::vector<UhidDevice*> devices { &device };
    constexpr int kBurst = 100;
    constexpr int kPart = 25;
    const std::size_t dataStart = row.numbered ? 1 : 0;
    for (int sequence = 0; sequence < kBurst; ++sequence) {
        Bytes report = row.report;
        report[dataStart] = static_cast<std::uint8_t>(sequence);
        ASSERT_TRUE(device.SendInput(report).Ok());
        if (!row.numbered)
            report.insert(report.begin(), 0x00);
        expected.push_back(ReportLine(report));
        if ((sequence + 1) % kPart == 0) {
            for (auto line = expected.end() - kPart; line != expected.end(); ++line)
                ASSERT_EQ(watcher.NextLine(devices), watchPrefix + *line) << "report " << sequence;
        }
    }
}

TEST_P(WineKernelDevice, ArrivesIsReadAndGoes)
{
    const WineDeviceCase& row = GetParam();
    const platform::hid::uhid::UhidDescription description = ThermometerDescription(row);

    const int changesBefore = probe->Changes();
    auto created = UhidDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();
    UhidDevice device = std::move(created).Value();
    const std::vector<UhidDevice*> devices { &device };

    // Arrival: a change notification, after which a scan lists the device.
    std::optional<ProbeDevice> found;
    for (int seen = changesBefore; !found;) {
        ASSERT_TRUE(probe->WaitForChangesAfter(seen, devices)) << "no change notification came";
        seen = probe->Changes();
        for (const ProbeDevice& listed : probe->List(devices)) {
            if (listed.serial == row.uniq)
                found = listed;
        }
    }
    EXPECT_EQ(found->vendor, "16C0");
    EXPECT_EQ(found->product, "05DF");
    EXPECT_EQ(found->productText, row.deviceName);
    EXPECT_EQ(found->inputReportLength, 5);
    EXPECT_EQ(found->numberedReports, row.numbered);

    probe->Send("open 16C0 05DF " + row.uniq);
    ASSERT_EQ(probe->NextLine(devices), "opened 1") << "128 input buffers were refused";

    ASSERT_TRUE(device.SendInput(row.report).Ok());
    EXPECT_EQ(probe->NextLine(devices), row.read);

    // A burst while the probe holds its reader: the system keeps all of it in
    // the handle's 128 input buffers (32 by default), to be read in order
    // later; the probe's second handle watches it go by.
    probe->Send("hold");
    ASSERT_EQ(probe->NextLine(devices), "woken");
    ASSERT_EQ(probe->NextLine(devices), "held");
    probe->Send("watch");
    ASSERT_EQ(probe->NextLine(devices), "watching");
    std::vector<std::string> expected;
    ASSERT_NO_FATAL_FAILURE(SendBurst(device, row, *probe, "watch ", expected));
    probe->Send("unwatch");
    ASSERT_EQ(probe->NextLine(devices), "watch woken");
    ASSERT_EQ(probe->NextLine(devices), "unwatched");
    probe->Send("resume");
    ASSERT_EQ(probe->NextLine(devices), "reading");
    for (const std::string& line : expected)
        ASSERT_EQ(probe->NextLine(devices), line);

    // Removal: the pending read ends as gone, and a change notification comes.
    const int changesBeforeRemoval = probe->Changes();
    ASSERT_TRUE(device.Destroy().Ok());
    const std::optional<std::string> end = probe->NextLine({});
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->starts_with("gone ")) << *end;
    ASSERT_TRUE(probe->WaitForChangesAfter(changesBeforeRemoval, {})) << "no change notification came";
    bool stillListed = true;
    for (int seen = probe->Changes(); stillListed;) {
        stillListed = false;
        for (const ProbeDevice& listed : probe->List({}))
            stillListed = stillListed || listed.serial == row.uniq;
        if (stillListed) {
            ASSERT_TRUE(probe->WaitForChangesAfter(seen, {})) << "the device stays listed";
            seen = probe->Changes();
        }
    }
    probe->Send("close");
    EXPECT_EQ(probe->NextLine({}), "closed");
}

INSTANTIATE_TEST_SUITE_P(Wine, WineKernelDevice,
    testing::Values(WineDeviceCase { "no_report_ids", false, "Zentio Wine thermometer", "W0001",
                        Bytes { 0x27, 0x01, 0x00, 0x00 }, "report 00 27 01 00 00" },
        WineDeviceCase { "report_id_1", true, "Zentio Wine numbered thermometer", "W0002",
            Bytes { 0x01, 0x27, 0x01, 0x00, 0x00 }, "report 01 27 01 00 00" }),
    [](const auto& row) { return std::string(row.param.name); });

// zentio-thermo itself under Wine with uhid thermometers: its window's texts
// are read from outside by thermo_window_texts, which also holds and closes
// the window; zentio_hid_probe reads the same device all along, which shows
// when Wine has taken each report from the kernel.
class ThermoUnderWine {
public:
    explicit ThermoUnderWine(const std::string& prefix)
        : thermo(Environment("ZENTIO_WINDOWS_THERMO"), prefix)
        , texts(Environment("ZENTIO_WINDOWS_WINDOW_TEXTS"), prefix)
    {
    }

    ThermoUnderWine(const ThermoUnderWine&) = delete;
    ThermoUnderWine& operator=(const ThermoUnderWine&) = delete;
    ~ThermoUnderWine() { thermo.Kill(); }

    // "seen TEXT" once `part` reads `wanted` (a prefix when it ends in "*").
    std::optional<std::string> Await(
        const std::string& part, const std::string& wanted, const std::vector<UhidDevice*>& devices)
    {
        texts.Send("await " + part + " " + wanted);
        return texts.NextLine(devices);
    }

    // Posts WM_CLOSE; the program's exit status, with `meanwhile` called until it ends.
    template <typename Meanwhile>
    std::optional<int> Close(const std::vector<UhidDevice*>& devices, Meanwhile meanwhile)
    {
        texts.Send("close");
        if (texts.NextLine(devices) != "posted")
            return std::nullopt;
        return thermo.ExitStatus(devices, meanwhile);
    }

    WineProbe thermo;
    WineProbe texts;
};

constexpr const char* kAnyArrival = "Обнаружено HID: *";

bool ProgramTestRuns()
{
    return !Environment("ZENTIO_WINDOWS_THERMO").empty()
        && !Environment("ZENTIO_WINDOWS_WINDOW_TEXTS").empty()
        && !Environment("ZENTIO_WINDOWS_HID_PROBE").empty() && !Environment("ZENTIO_WINE_PREFIX").empty();
}

#define ZENTIO_SKIP_WITHOUT_PROGRAM()                                                                        \
    ZENTIO_SKIP_WITHOUT_UHID();                                                                              \
    if (!ProgramTestRuns())                                                                                  \
        GTEST_SKIP()                                                                                         \
            << "ZENTIO_WINDOWS_THERMO, ZENTIO_WINDOWS_WINDOW_TEXTS, ZENTIO_WINDOWS_HID_PROBE and "           \
               "ZENTIO_WINE_PREFIX are not set (platform/hid/windows/tests/run-wine-kernel-tests.sh "        \
               "sets them)";                                                                                 \
    ASSERT_EQ(::access("/run/udev/control", F_OK), 0) << "systemd-udevd is not running"

UhidDevice MakeThermometer(const WineDeviceCase& row)
{
    auto created = UhidDevice::Create(ThermometerDescription(row));
    EXPECT_TRUE(created) << created.Error().Describe();
    return std::move(created).Value();
}

// Windows can read a device's string 0, so the serial counts only where that
// string says it may; Wine cannot read it, so the serial counts as empty and
// the description is the product alone.
std::string DeviceText(const WineDeviceCase& row)
{
    return row.deviceName;
}

class WineKernelProgram : public testing::TestWithParam<WineDeviceCase> {
protected:
    static void TearDownTestSuite()
    {
        if (program) {
            EXPECT_EQ(program->Close({}, [] {}), 0);
        }
        program.reset();
        probe.reset();
    }

    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_PROGRAM();
        if (!program) {
            probe = std::make_unique<WineProbe>(
                Environment("ZENTIO_WINDOWS_HID_PROBE"), Environment("ZENTIO_WINE_PREFIX"));
            ASSERT_EQ(probe->NextLine({}), "ready");
            program = std::make_unique<ThermoUnderWine>(Environment("ZENTIO_WINE_PREFIX"));
            ASSERT_TRUE(program->thermo.Started());
            // The first scan takes Wine's own HID devices too: the last one's arrival text stays.
            ASSERT_EQ(program->Await("status", kAnyArrival, {}).value_or("").substr(0, 5), "seen ");
        }
    }

    static std::unique_ptr<ThermoUnderWine> program;
    static std::unique_ptr<WineProbe> probe;
};

std::unique_ptr<ThermoUnderWine> WineKernelProgram::program;
std::unique_ptr<WineProbe> WineKernelProgram::probe;

TEST_P(WineKernelProgram, ShowsArrivalReportsAndRemoval)
{
    const WineDeviceCase& row = GetParam();
    UhidDevice device = MakeThermometer(row);
    const std::vector<UhidDevice*> devices { &device };
    const std::string arrival = "Обнаружено HID: " + DeviceText(row);
    ASSERT_EQ(program->Await("status", arrival, devices), "seen " + arrival);

    // The report-ID byte is not shown.
    ASSERT_TRUE(device.SendInput(row.report).Ok());
    EXPECT_EQ(program->Await("title", "27 01 00 00 ", devices), "seen 27 01 00 00 ");
    EXPECT_EQ(program->Await("reading", "22 °C", devices), "seen 22 °C");

    // A burst while the program's main thread is suspended: its reader thread
    // waits on the main thread after one report, the rest wait in the handle's
    // 128 input buffers; the probe's own handle of the device watches it go by.
    probe->Send("open 16C0 05DF " + row.uniq);
    ASSERT_EQ(probe->NextLine(devices), "opened 1");
    program->texts.Send("hold");
    ASSERT_EQ(program->texts.NextLine(devices), "held");
    std::vector<std::string> expected;
    ASSERT_NO_FATAL_FAILURE(SendBurst(device, row, *probe, "", expected));
    program->texts.Send("resume");
    ASSERT_EQ(program->texts.NextLine(devices), "resumed");
    // The last report: 0x0163 K.
    EXPECT_EQ(program->Await("title", "63 01 00 00 ", devices), "seen 63 01 00 00 ");
    EXPECT_EQ(program->Await("reading", "82 °C", devices), "seen 82 °C");

    ASSERT_TRUE(device.Destroy().Ok());
    const std::optional<std::string> end = probe->NextLine({});
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->starts_with("gone ")) << *end;
    probe->Send("close");
    EXPECT_EQ(probe->NextLine({}), "closed");
    const std::string removal = "Удалено HID: " + DeviceText(row);
    EXPECT_EQ(program->Await("status", removal, {}), "seen " + removal);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineKernelProgram,
    testing::Values(WineDeviceCase { "no_report_ids", false, "Zentio Wine thermometer", "W0011",
                        Bytes { 0x27, 0x01, 0x00, 0x00 }, "" },
        WineDeviceCase { "report_id_1", true, "Zentio Wine numbered thermometer", "W0012",
            Bytes { 0x01, 0x27, 0x01, 0x00, 0x00 }, "" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WineKernelProgramClose, EndsWithStatusZeroWhileADeviceReports)
{
    ZENTIO_SKIP_WITHOUT_PROGRAM();
    ThermoUnderWine program(Environment("ZENTIO_WINE_PREFIX"));
    ASSERT_TRUE(program.thermo.Started());
    ASSERT_EQ(program.Await("status", kAnyArrival, {}).value_or("").substr(0, 5), "seen ");
    const WineDeviceCase row { "reporting", false, "Zentio Wine reporting thermometer", "W0013",
        Bytes { 0x27, 0x01, 0x00, 0x00 }, "" };
    UhidDevice device = MakeThermometer(row);
    const std::vector<UhidDevice*> devices { &device };
    const std::string arrival = "Обнаружено HID: " + DeviceText(row);
    ASSERT_EQ(program.Await("status", arrival, devices), "seen " + arrival);
    ASSERT_TRUE(device.SendInput(row.report).Ok());
    ASSERT_EQ(program.Await("title", "27 01 00 00 ", devices), "seen 27 01 00 00 ");

    bool reporting = true;
    EXPECT_EQ(program.Close(devices, [&] { reporting = reporting && device.SendInput(row.report).Ok(); }), 0);
    EXPECT_TRUE(reporting);
}

} // namespace
