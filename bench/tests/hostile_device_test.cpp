// Hostile devices beside a good one, through the real window and the hidraw
// backend over a sysfs-like tree: broken report descriptors and sysfs
// attributes, reports of any length, nodes that refuse to open or fail every
// read. Nothing may crash, hang or spin, and the good device keeps working.

#include "bench/process_stats.h"
#include "bench/window_rig.h"
#include "platform/base/result.h"

#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::NumberedReport;
using platform::hid::hidraw::NodeOpener;
using platform::hid::hidraw::testing::SysfsTree;
using platform::hid::hidraw::testing::TreeDevice;
using platform::hid::hidraw::testing::UsbStrings;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kGood = 0;
constexpr unsigned kHostile = 1;

Bytes Nonsense(std::size_t size, unsigned seed = 7)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// The most CPU time any thread used, in milliseconds, in one second of the
// window idling, its own loop running with nothing but one timer to end it.
// Only threads that were there before the second began count. A busy machine
// preempts a waiting thread no more often than an idle one wakes it, and a
// reader that retries a failing read at once never sleeps: its CPU time, not
// its context switches, is what shows a spin.
double BusiestThreadMillisecondsInASecond()
{
    const auto before = bench::ThreadCpuNanoseconds();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(1), &loop, &QEventLoop::quit);
    loop.exec();
    std::uint64_t busiest = 0;
    for (const auto& [thread, nanoseconds] : bench::ThreadCpuNanoseconds()) {
        if (const auto earlier = before.find(thread); earlier != before.end())
            busiest = std::max(busiest, nanoseconds - earlier->second);
    }
    return static_cast<double>(busiest) / 1e6;
}

class HostileDevice : public testing::Test {
protected:
    void MakeRig(const bench::WindowRig::OpenerWrap& wrap = {})
    {
        rig = std::make_unique<bench::WindowRig>(1, bench::ReaderWake::AtOnce, wrap);
        // Only the good device's reports count: the hostile device's may still be
        // on their way, one behind the other, when the good one is handled.
        rig->afterReport = [this](const NumberedReport& report) {
            if (report.number == kGoodReportMark)
                lastKelvins = report.kelvins;
        };
    }

    // A scan after a change of the tree, and the rebuild it may bring.
    void Scan()
    {
        const std::uint64_t scans = rig->Scans();
        rig->SignalChange();
        ASSERT_TRUE(rig->RunUntil([&] { return rig->Scans() > scans; }));
        rig->RunWaiting();
    }

    void ExpectGoodDeviceWorks()
    {
        NumberedReport report;
        report.kelvins = ++goodKelvins;
        report.number = kGoodReportMark;
        ASSERT_TRUE(rig->Send(kGood, report));
        EXPECT_TRUE(rig->RunUntil([&] { return lastKelvins == goodKelvins; }))
            << "the good device's report did not arrive";
    }

    void ExpectNoThreadSpins()
    {
        // A reader pausing after failed reads runs for microseconds about ten
        // times a second; a spinning one takes what it gets of a core, which a
        // fully busy machine still shares with it.
        EXPECT_LT(BusiestThreadMillisecondsInASecond(), 100);
    }

    // Reports of every length class from 0 to 65,535 bytes into the node.
    void SendReportsOfEveryLength(unsigned hidraw)
    {
        for (std::size_t size : { 0, 1, 3, 4, 5, 24, 25, 255, 4096, 65535 })
            rig->Tree().Send(hidraw, Nonsense(size));
        rig->RunWaiting();
    }

    // Marks the good device's reports; no nonsense report the test sends carries it.
    static constexpr std::uint32_t kGoodReportMark = 0x600D600D;
    std::unique_ptr<bench::WindowRig> rig;
    std::uint32_t goodKelvins = 1000;
    std::uint32_t lastKelvins = 0;
};

struct HostileCase {
    const char* name;
    std::function<void(TreeDevice&)> describe;
    // Runs on the tree once the device is in it: attributes taken away or spoilt.
    std::function<void(SysfsTree&)> spoil;
};

Bytes WithReportCount(std::uint16_t count)
{
    return { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x96,
        static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8), 0x09, 0x01, 0x81,
        0x02, 0xC0 };
}

const HostileCase kHostileCases[] = {
    { "empty_descriptor", [](TreeDevice& device) { device.descriptor = {}; }, {} },
    { "truncated_descriptor",
        [](TreeDevice& device) {
            device.descriptor = { 0x06, 0x00 };
        },
        {} },
    { "huge_descriptor", [](TreeDevice& device) { device.descriptor = Bytes(65536, 0x09); }, {} },
    { "nonsense_descriptor", [](TreeDevice& device) { device.descriptor = Nonsense(300); }, {} },
    { "pop_without_push",
        [](TreeDevice& device) {
            device.descriptor = { 0xB4, 0x00 };
        },
        {} },
    { "report_longer_than_any_buffer",
        [](TreeDevice& device) { device.descriptor = WithReportCount(0xFFFF); }, {} },
    { "one_byte_report", [](TreeDevice& device) { device.descriptor = WithReportCount(1); }, {} },
    { "empty_hid_id", [](TreeDevice& device) { device.hidId = ""; }, {} },
    { "binary_hid_id", [](TreeDevice& device) { device.hidId = std::string("\xFF\xFE\x01:\x80", 5); }, {} },
    { "hid_id_out_of_range", [](TreeDevice& device) { device.hidId = "0003:0001FFFF:FFFFFFFFF"; }, {} },
    { "binary_name", [](TreeDevice& device) { device.hidName = std::string("\xC3\x28\xFF\x00\xE2\x82", 6); },
        {} },
    { "very_long_name", [](TreeDevice& device) { device.hidName = std::string(1 << 20, 'N'); }, {} },
    { "binary_usb_strings",
        [](TreeDevice& device) {
            device.usb
                = UsbStrings { std::string("\xFF\x00\xFE\xED\xA0\x80", 6), std::string("\x00\x00", 2) };
        },
        {} },
    { "very_long_usb_strings",
        [](TreeDevice& device) {
            device.usb = UsbStrings { std::string(1 << 20, 'P'), std::string(1 << 20, 'S') };
        },
        {} },
    { "empty_usb_strings",
        [](TreeDevice& device) {
            device.usb = UsbStrings { "", "" };
        },
        {} },
    { "missing_usb_strings", [](TreeDevice& device) { device.usb = UsbStrings {}; }, {} },
    { "missing_uevent", {}, [](SysfsTree& tree) { fs::remove(tree.HidDirectory(kHostile) / "uevent"); } },
    { "missing_descriptor", {},
        [](SysfsTree& tree) { fs::remove(tree.HidDirectory(kHostile) / "report_descriptor"); } },
    { "empty_uevent", {},
        [](SysfsTree& tree) { tree.WriteFile(tree.HidDirectory(kHostile) / "uevent", ""); } },
    { "binary_uevent", {},
        [](SysfsTree& tree) {
            const Bytes bytes = Nonsense(4096);
            tree.WriteFile(tree.HidDirectory(kHostile) / "uevent",
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } },
    { "descriptor_is_a_folder", {},
        [](SysfsTree& tree) {
            fs::remove(tree.HidDirectory(kHostile) / "report_descriptor");
            fs::create_directory(tree.HidDirectory(kHostile) / "report_descriptor");
        } },
};

class HostileDeviceTable : public HostileDevice, public testing::WithParamInterface<HostileCase> { };

TEST_P(HostileDeviceTable, CrashesNothingAndTheGoodDeviceKeepsWorking)
{
    MakeRig();
    TreeDevice hostile = bench::BenchDevice(kHostile);
    if (GetParam().describe)
        GetParam().describe(hostile);
    rig->Tree().Add(hostile);
    if (GetParam().spoil)
        GetParam().spoil(rig->Tree());
    Scan();
    ExpectGoodDeviceWorks();
    SendReportsOfEveryLength(kHostile);
    ExpectGoodDeviceWorks();
    ExpectNoThreadSpins();

    rig->Tree().Unplug(kHostile);
    Scan();
    EXPECT_EQ(rig->Form().EntryCount(), 1);
    ExpectGoodDeviceWorks();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileDeviceTable, testing::ValuesIn(kHostileCases),
    [](const testing::TestParamInfo<HostileCase>& row) { return std::string(row.param.name); });

TEST_F(HostileDevice, ReportsOfAnyLengthAreCutToTheInputReport)
{
    MakeRig();
    // The data bytes a report can carry: the input report length less the report ID.
    constexpr std::size_t kDataBytes = bench::kReportDataBytes;
    std::uint64_t reports = rig->Reports();
    for (std::size_t size : { 1, 3, 4, 5, 24, 25, 255, 4096, 65535 }) {
        const Bytes report = Nonsense(size, static_cast<unsigned>(size));
        ASSERT_EQ(rig->Tree().Send(kGood, report), 1) << size;
        ASSERT_TRUE(rig->RunUntil([&] { return rig->Reports() == reports + 1; })) << size;
        ++reports;
        const std::size_t shown = std::min(size, kDataBytes);
        std::string hex;
        for (std::size_t index = 0; index < shown; ++index) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02X ", report[index]);
            hex += digits;
        }
        EXPECT_EQ(rig->Form().Caption(), hex) << size << " bytes";
    }
    // An empty report delivers nothing and leaves the display as it was.
    rig->Tree().Send(kGood, Bytes {});
    ExpectGoodDeviceWorks();
    EXPECT_EQ(rig->Reports(), reports + 1);
}

TEST_F(HostileDevice, NodeThatRefusesEveryOpen)
{
    MakeRig();
    for (int error : { EACCES, EIO, ENODEV, EBUSY }) {
        rig->Tree().Add(bench::BenchDevice(kHostile));
        rig->Tree().RefuseOpen(kHostile, error);
        Scan();
        ExpectGoodDeviceWorks();
        ExpectNoThreadSpins();
        rig->Tree().Unplug(kHostile);
        rig->Tree().RefuseOpen(kHostile, 0);
        Scan();
        EXPECT_EQ(rig->Form().EntryCount(), 1) << platform::SystemError { "open", error }.Describe();
    }
}

// The node opens, and every read of it fails (a folder stands in for it: it
// polls readable and each read gives EISDIR). Its reader reads again after a
// pause, never in a spin.
TEST_F(HostileDevice, NodeThatFailsEveryRead)
{
    MakeRig([](NodeOpener opener) -> NodeOpener {
        return [opener = std::move(opener)](const fs::path& node) -> platform::Result<int> {
            if (node.filename() != "hidraw" + std::to_string(kHostile))
                return opener(node);
            const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
                return platform::SystemError::FromErrno("open /");
            return folder;
        };
    });
    rig->Tree().Add(bench::BenchDevice(kHostile));
    Scan();
    ASSERT_EQ(rig->Form().EntryCount(), 2);
    ExpectGoodDeviceWorks();
    ExpectNoThreadSpins();
    // A rebuild stops the failing reader at once, in its pause.
    rig->Form().hidDeviceChange(nullptr);
    EXPECT_EQ(rig->Form().EntryCount(), 2);
    ExpectGoodDeviceWorks();
}

} // namespace
