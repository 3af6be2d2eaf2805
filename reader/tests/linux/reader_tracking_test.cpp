// The reader's tracking on the controller, over the in-process HID system and
// the plain loop: which devices make series, what each output is told, and
// the ends of --once, --interval and a closed stdout.
#include "platform/hid/controller.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/loop/main_loop.h"
#include "platform/loop/plain/linux/plain_linux_loop.h"
#include "reader/reader_tracking.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::hid::testing::InProcessHid;
using platform::hid::testing::TestDevice;
using namespace std::chrono_literals;

constexpr auto kDeadline = 20s;

TestDevice Thermometer(std::string identity, std::string product)
{
    TestDevice device;
    device.identity = std::move(identity);
    device.vendor = 0x16C0;
    device.product = 0x05DF;
    device.productString = std::move(product);
    device.inputReportLength = 5;
    return device;
}

TestDevice Keyboard()
{
    TestDevice device;
    device.identity = "keyboard";
    device.vendor = 0x046D;
    device.product = 0xC31C;
    device.productString = "USB Keyboard";
    return device;
}

class RecordingStream final : public reader::TextStream {
public:
    void WriteLine(std::string_view line) override
    {
        if (!closed)
            lines.emplace_back(line);
    }
    [[nodiscard]] bool Closed() const override { return closed; }

    std::vector<std::string> lines;
    bool closed = false;
};

// Every call an output gets, as one line each.
class RecordingOutput final : public reader::ReadingOutput {
public:
    void DeviceArrived(const reader::DeviceIdentity& device) override
    {
        calls.push_back("arrived " + device.node);
    }
    void DeviceRemoved(const reader::DeviceIdentity& device) override
    {
        calls.push_back("removed " + device.node);
    }
    void Report(const reader::DeviceIdentity& device, const reader::Reading& reading) override
    {
        calls.push_back("report " + device.node + " " + reading.data + "k=" + std::to_string(reading.kelvins)
            + " c=" + std::to_string(reading.correction) + " t=" + std::to_string(reading.celsius));
    }
    void CorrectionChanged(std::int32_t correction) override
    {
        calls.push_back("correction " + std::to_string(correction));
    }
    void Flush() override { calls.push_back("flush"); }

    std::vector<std::string> calls;
};

class ReaderTrackingTest : public testing::Test {
protected:
    void Start(const reader::Options& options, std::int32_t storedCorrection = 0)
    {
        tracking = std::make_unique<reader::ReaderTracking>(
            options, std::vector<reader::ReadingOutput*> { &output }, status, out, loop, storedCorrection);
        hid = std::make_unique<TJvHidDeviceController>(system.MakeBackend());
        tracking->Bind(*hid);
        platform::loop::EnterMainLoop();
    }

    void TearDown() override
    {
        hid.reset();
        tracking.reset();
    }

    // Runs the loop until `done` holds (checked on each pass of a short
    // timer) or the loop is ended; false when the deadline came first.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        bool held = false;
        std::function<void()> check = [&] {
            if (done()) {
                held = true;
                loop.Quit(0);
            } else if (std::chrono::steady_clock::now() > deadline) {
                loop.Quit(-1);
            } else {
                loop.RunAfter(2ms, lifetime.Token(), check);
            }
        };
        loop.Queue(check);
        ended = loop.Run();
        return held || done();
    }

    // Runs the loop until the tracking itself ends it; its status, or -1 past the deadline.
    int RunToEnd()
    {
        loop.RunAfter(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline), lifetime.Token(),
            [this] { loop.Quit(-1); });
        return loop.Run();
    }

    bool Called(const std::string& call) const
    {
        return std::find(output.calls.begin(), output.calls.end(), call) != output.calls.end();
    }

    bool Report(const std::string& identity, std::vector<std::uint8_t> bytes)
    {
        // A report reaches a reader only once its channel is open and reading.
        return system.WaitForCounts(identity, [](const auto& counts) { return counts.blockedReads == 1; })
            && system.Report(identity, bytes) == 1;
    }

    std::unique_ptr<platform::loop::plain::LinuxPlainLoop> ownedLoop
        = platform::loop::plain::MakeLinuxPlainLoop();
    platform::loop::plain::LinuxPlainLoop& loop = *ownedLoop;
    platform::loop::MainLoop mainLoop { std::move(ownedLoop) };
    platform::loop::Lifetime lifetime;
    InProcessHid system;
    RecordingStream status;
    RecordingStream out;
    RecordingOutput output;
    std::unique_ptr<reader::ReaderTracking> tracking;
    std::unique_ptr<TJvHidDeviceController> hid;
    int ended = 0;
};

reader::Options Follow()
{
    reader::Options options;
    options.matches.push_back(reader::ThermometerMatch());
    return options;
}

TEST_F(ReaderTrackingTest, OnlySelectedDevicesMakeSeriesButEveryDeviceIsHeld)
{
    ASSERT_TRUE(system.Plug(Thermometer("thermometer", "Zentio")));
    ASSERT_TRUE(system.Plug(Keyboard()));
    Start(Follow());
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_thermometer"); }))
        << ::testing::PrintToString(output.calls);
    // The keyboard is held as the window holds it (its reader runs), and followed by no output.
    ASSERT_TRUE(Report("keyboard", { 0x00, 0x04 }));
    ASSERT_TRUE(Report("thermometer", { 0x27, 0x01, 0x00, 0x00 }));
    ASSERT_TRUE(RunUntil([&] { return output.calls.size() >= 2; }));
    EXPECT_EQ(output.calls,
        (std::vector<std::string> {
            "arrived 16c0_05df_thermometer", "report 16c0_05df_thermometer 27 01 00 00 k=295 c=0 t=22" }));
    EXPECT_EQ(status.lines, (std::vector<std::string> { "Обнаружено HID: Zentio" }));

    ASSERT_TRUE(system.Unplug("thermometer"));
    system.Notify();
    ASSERT_TRUE(RunUntil([&] { return Called("removed 16c0_05df_thermometer"); }));
    EXPECT_EQ(status.lines, (std::vector<std::string> { "Обнаружено HID: Zentio", "Удалено HID: Zentio" }));
}

TEST_F(ReaderTrackingTest, MatchOnProductTextAndAll)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    ASSERT_TRUE(system.Plug(Thermometer("b", "Other gadget")));
    ASSERT_TRUE(system.Plug(Keyboard()));
    reader::Options options;
    options.mode = reader::Mode::List;
    options.matches.push_back({ 0x16C0, 0x05DF, std::string("Other gadget") });
    Start(options);
    EXPECT_EQ(RunToEnd(), 0);
    ASSERT_EQ(out.lines.size(), 1U);
    EXPECT_EQ(out.lines[0], "16c0_05df_b\tb\t16c0:05df\tOther gadget\treadable");
}

TEST_F(ReaderTrackingTest, ListAllTellsWhichCanBeRead)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    TestDevice locked = Keyboard();
    locked.opens = platform::hid::testing::OpenRule::WithoutAccessOnly;
    ASSERT_TRUE(system.Plug(locked));
    reader::Options options;
    options.mode = reader::Mode::List;
    options.all = true;
    Start(options);
    EXPECT_EQ(RunToEnd(), 0);
    EXPECT_EQ(out.lines,
        (std::vector<std::string> { "16c0_05df_a\ta\t16c0:05df\tZentio\treadable",
            "046d_c31c_keyboard\tkeyboard\t046d:c31c\tUSB Keyboard\tnot readable" }));
}

TEST_F(ReaderTrackingTest, OnceEndsWithZeroWhenEveryDeviceReported)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio A")));
    ASSERT_TRUE(system.Plug(Thermometer("b", "Zentio B")));
    reader::Options options = Follow();
    options.mode = reader::Mode::Once;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline);
    Start(options, -5);
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_b"); }));
    ASSERT_TRUE(Report("a", { 0x27, 0x01, 0x00, 0x00 }));
    ASSERT_TRUE(Report("b", { 0x0A, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(RunToEnd(), 0);
    EXPECT_TRUE(Called("report 16c0_05df_a 27 01 00 00 k=295 c=-5 t=17"));
    EXPECT_TRUE(Called("report 16c0_05df_b 0A 01 00 00 k=266 c=-5 t=-12"));
}

TEST_F(ReaderTrackingTest, OnceNamesADeviceThatWentBeforeItReported)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio A")));
    ASSERT_TRUE(system.Plug(Thermometer("b", "Zentio B")));
    reader::Options options = Follow();
    options.mode = reader::Mode::Once;
    options.timeout = 300ms;
    Start(options);
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_b"); }));
    ASSERT_TRUE(Report("a", { 0x27, 0x01, 0x00, 0x00 }));
    ASSERT_TRUE(system.Unplug("b"));
    system.Notify();
    EXPECT_EQ(RunToEnd(), 1);
    EXPECT_TRUE(Called("removed 16c0_05df_b"));
    ASSERT_FALSE(status.lines.empty());
    EXPECT_EQ(status.lines.back(), "no report within the timeout: Zentio B (16c0_05df_b)");
}

TEST_F(ReaderTrackingTest, OnceWithoutDevicesEndsWithOne)
{
    ASSERT_TRUE(system.Plug(Keyboard()));
    reader::Options options = Follow();
    options.mode = reader::Mode::Once;
    Start(options);
    EXPECT_EQ(RunToEnd(), 1);
    EXPECT_EQ(status.lines, (std::vector<std::string> { "no matching device" }));
}

// Within one interval only the first report makes a line at once; the latest
// one after it is held back, and goes out when its series ends.
TEST_F(ReaderTrackingTest, IntervalHoldsBackAllButTheLatestReport)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    reader::Options options = Follow();
    options.interval = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline * 10);
    Start(options);
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_a"); }));
    for (const std::uint8_t kelvins : { 0x20, 0x21, 0x22 }) {
        ASSERT_TRUE(Report("a", { kelvins, 0x01, 0x00, 0x00 }));
        ASSERT_TRUE(system.WaitForCounts(
            "a", [&](const auto& counts) { return counts.reportsRead == kelvins - 0x1F; }));
        // The hand-off has run once the reader waits again.
        ASSERT_TRUE(RunUntil([&] { return system.Counts("a").blockedReads == 1; }));
    }
    EXPECT_EQ(output.calls,
        (std::vector<std::string> {
            "arrived 16c0_05df_a", "report 16c0_05df_a 20 01 00 00 k=288 c=0 t=15" }));
    ASSERT_TRUE(system.Unplug("a"));
    system.Notify();
    ASSERT_TRUE(RunUntil([&] { return Called("removed 16c0_05df_a"); }));
    EXPECT_EQ(output.calls,
        (std::vector<std::string> { "arrived 16c0_05df_a", "report 16c0_05df_a 20 01 00 00 k=288 c=0 t=15",
            "report 16c0_05df_a 22 01 00 00 k=290 c=0 t=17", "removed 16c0_05df_a" }));
}

TEST_F(ReaderTrackingTest, StoredCorrectionCountsUnlessOverridden)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    Start(Follow(), 2);
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_a"); }));
    tracking->SetStoredCorrection(2); // the same value: nothing to tell
    tracking->SetStoredCorrection(-3);
    ASSERT_TRUE(Report("a", { 0x27, 0x01, 0x00, 0x00 }));
    ASSERT_TRUE(RunUntil([&] { return output.calls.size() >= 3; }));
    EXPECT_EQ(output.calls,
        (std::vector<std::string> {
            "arrived 16c0_05df_a", "correction -3", "report 16c0_05df_a 27 01 00 00 k=295 c=-3 t=19" }));
}

TEST_F(ReaderTrackingTest, OverriddenCorrectionIgnoresTheFile)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    reader::Options options = Follow();
    options.correction = 10;
    Start(options, 2);
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_a"); }));
    tracking->SetStoredCorrection(-3);
    EXPECT_EQ(tracking->Correction(), 10);
    ASSERT_TRUE(Report("a", { 0x27, 0x01, 0x00, 0x00 }));
    ASSERT_TRUE(RunUntil([&] { return output.calls.size() >= 2; }));
    EXPECT_EQ(output.calls.back(), "report 16c0_05df_a 27 01 00 00 k=295 c=10 t=32");
}

TEST_F(ReaderTrackingTest, ClosedStdoutEndsTheLoopWithZero)
{
    ASSERT_TRUE(system.Plug(Thermometer("a", "Zentio")));
    Start(Follow());
    ASSERT_TRUE(RunUntil([&] { return Called("arrived 16c0_05df_a"); }));
    out.closed = true;
    ASSERT_TRUE(Report("a", { 0x27, 0x01, 0x00, 0x00 }));
    EXPECT_EQ(RunToEnd(), 0);
}

} // namespace
