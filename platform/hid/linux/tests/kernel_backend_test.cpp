// The backend against a real kernel: a uhid device, its hidraw node, its
// sysfs entries and the kernel's uevents. Runs where /dev/uhid exists (as root,
// in the guest of scripts/kernel-runner); skipped elsewhere.
#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/testing/next_scan.h"
#include "platform/hid/linux/uhid/kernel_test_gate.h"
#include "platform/hid/linux/uhid/uhid_device.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"
#include "platform/process/linux/testing/wait_deadline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::Status;
using platform::hid::Access;
using platform::hid::DeviceChannel;
using platform::hid::FoundDevice;
using platform::hid::ReadOutcome;
using platform::hid::hidraw::LinuxBackend;
using platform::hid::hidraw::testing::ChangeNotifications;
using platform::hid::uhid::UhidDevice;
using Bytes = std::vector<std::uint8_t>;

// A USB HID device of 16C0:05DF with one 4-byte input report, numbered or not.
platform::hid::uhid::UhidDescription VendorDevice(const std::string& name, bool numbered)
{
    platform::hid::uhid::UhidDescription description;
    description.name = name;
    description.phys = "zentio-kernel-test/input0";
    description.vendor = 0x16C0;
    description.product = 0x05DF;
    description.reportDescriptor = numbered ? platform::hid::uhid::NumberedFourByteVendorDescriptor()
                                            : platform::hid::uhid::FourByteVendorDescriptor();
    return description;
}

// Bounds every wait for the kernel, so that a test that fails does not hang; no test waits this long when it
// passes.
constexpr int kKernelWaitMilliseconds = 20000;

// One read from a device node, bounded: a read still waiting at the limit is
// woken, after the stack of this process has been shown, and the test fails
// with `what`.
platform::hid::ReadResult ReadWithin(
    DeviceChannel& channel, std::span<std::uint8_t> buffer, const std::string& what)
{
    const platform::process::testing::WaitDeadline deadline(
        what, std::chrono::milliseconds(kKernelWaitMilliseconds), [&channel] { channel.Wake(); });
    return channel.ReadReport(buffer);
}

class KernelBackend : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        ASSERT_TRUE(backend.Available());
        const Status started = notifications.Start(backend);
        ASSERT_TRUE(started) << started.Error().Describe();
    }

    std::optional<FoundDevice> NextScanFinds(const std::string& name)
    {
        return platform::hid::hidraw::testing::NextScanFinds(
            backend, notifications, name, std::chrono::milliseconds(kKernelWaitMilliseconds));
    }

    ChangeNotifications notifications;
    LinuxBackend backend { "/sys", "/dev" };
};

TEST_P(KernelBackend, DeviceIsFoundReadAndSeenToGo)
{
    const bool numbered = GetParam();
    const std::string name = numbered ? "Zentio numbered device" : "Zentio virtual device";
    auto created = UhidDevice::Create(VendorDevice(name, numbered));
    ASSERT_TRUE(created) << created.Error().Describe();
    UhidDevice device = std::move(created).Value();

    // The hidraw "add" event comes once the node exists; other events may come first.
    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events)
        found = NextScanFinds(name);
    ASSERT_TRUE(found) << "no hidraw device named " << name << " appeared";
    EXPECT_EQ(found->vendor, 0x16C0);
    EXPECT_EQ(found->product, 0x05DF);
    EXPECT_EQ(found->numberedReports, numbered);
    EXPECT_EQ(found->inputReportLength, 5);
    EXPECT_TRUE(found->identity.starts_with("0003:16C0:05DF.")) << found->identity;

    auto opened = backend.Open(*found, Access::ReadWrite);
    ASSERT_TRUE(opened) << opened.Error().Describe();
    DeviceChannel& channel = *opened.Value();
    EXPECT_EQ(channel.SerialNumberString(), ""); // the virtual device has no HID_UNIQ

    const std::uint8_t id = numbered ? 0x01 : 0x00;
    const Bytes first = numbered ? Bytes { 0x01, 0x27, 0x01, 0x00, 0x00 } : Bytes { 0x27, 0x01, 0x00, 0x00 };
    const Bytes second = numbered ? Bytes { 0x01, 0x28, 0x01, 0x00, 0x00 } : Bytes { 0x28, 0x01, 0x00, 0x00 };
    ASSERT_TRUE(device.SendInput(first).Ok());
    Bytes buffer(found->inputReportLength);
    auto result = ReadWithin(channel, buffer, "the read of the first report");
    ASSERT_EQ(result.outcome, ReadOutcome::Report);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(result.size)),
        (Bytes { id, 0x27, 0x01, 0x00, 0x00 }));

    // Queued reports come before the end: send one, destroy, then read it and then Gone.
    ASSERT_TRUE(device.SendInput(second).Ok());
    ASSERT_TRUE(device.Destroy().Ok());
    result = ReadWithin(channel, buffer, "the read of the report queued before the removal");
    ASSERT_EQ(result.outcome, ReadOutcome::Report);
    EXPECT_EQ(buffer[1], 0x28);
    EXPECT_EQ(ReadWithin(channel, buffer, "the read after the removal").outcome, ReadOutcome::Gone);
    EXPECT_EQ(channel.ProductString(), std::nullopt);

    // The removal is notified, and the next scan no longer has the device.
    ASSERT_TRUE(notifications.WaitForNext(std::chrono::milliseconds(kKernelWaitMilliseconds)));
    for (const FoundDevice& still : backend.Enumerate())
        EXPECT_NE(still.identity, found->identity);
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelBackend, testing::Values(false, true),
    [](const auto& row) { return std::string(row.param ? "numbered_reports" : "no_report_ids"); });

// A name the kernel writes into the uevent file as it stands, newlines and all,
// so that its lines look like keys of their own.
struct HostileNameCase {
    const char* name;
    std::string deviceName;
    std::string uniq;
    std::string product; // the text the backend gives (the kernel keeps 127 bytes of a name)

    friend void PrintTo(const HostileNameCase& row, std::ostream* out) { *out << row.name; }
};

class KernelHostileName : public testing::TestWithParam<HostileNameCase> {
protected:
    void SetUp() override
    {
        ZENTIO_SKIP_WITHOUT_UHID();
        const Status started = notifications.Start(backend);
        ASSERT_TRUE(started) << started.Error().Describe();
    }

    ChangeNotifications notifications;
    LinuxBackend backend { "/sys", "/dev" };
};

TEST_P(KernelHostileName, DeviceKeepsItsOwnSerialAndNumbers)
{
    auto description = VendorDevice(GetParam().deviceName, false);
    description.uniq = GetParam().uniq;
    auto created = UhidDevice::Create(description);
    ASSERT_TRUE(created) << created.Error().Describe();

    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events) {
        found = platform::hid::hidraw::testing::NextScanFinds(
            backend, notifications, GetParam().product, std::chrono::milliseconds(kKernelWaitMilliseconds));
    }
    ASSERT_TRUE(found) << "no hidraw device with the name appeared";
    EXPECT_EQ(found->vendor, 0x16C0);
    EXPECT_EQ(found->product, 0x05DF);

    // Open, the node gives the texts; without access, the uevent file does.
    for (const Access access : { Access::ReadWrite, Access::None }) {
        auto opened = backend.Open(*found, access);
        ASSERT_TRUE(opened) << opened.Error().Describe();
        EXPECT_EQ(opened.Value()->Granted(), access);
        EXPECT_EQ(opened.Value()->ProductString(), GetParam().product);
        EXPECT_EQ(opened.Value()->SerialNumberString(), GetParam().uniq);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelHostileName,
    testing::Values(HostileNameCase { "name_forges_a_serial", "evil\nHID_UNIQ=forged-serial", "0001",
                        "evil\nHID_UNIQ=forged-serial" },
        HostileNameCase { "name_forges_a_serial_where_there_is_none", "evil\nHID_UNIQ=forged-serial", "",
            "evil\nHID_UNIQ=forged-serial" },
        HostileNameCase { "name_forges_an_id", "evil\nHID_ID=0003:00001234:00005678", "0001",
            "evil\nHID_ID=0003:00001234:00005678" },
        HostileNameCase { "control_characters_invalid_utf8_and_too_long",
            "\x01\x1B[2J\r\t\xFF" + std::string(200, 'N'), "\x7F",
            "\x01\x1B[2J\r\t\xEF\xBF\xBD" + std::string(119, 'N') }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(KernelBackendWake, WakeEndsAReadThatWaitsOnARealNode)
{
    ZENTIO_SKIP_WITHOUT_UHID();
    ChangeNotifications notifications;
    LinuxBackend backend("/sys", "/dev");
    ASSERT_TRUE(notifications.Start(backend));
    auto created = UhidDevice::Create(VendorDevice("Zentio wake device", false));
    ASSERT_TRUE(created);
    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events) {
        ASSERT_TRUE(notifications.WaitForNext(std::chrono::milliseconds(kKernelWaitMilliseconds)));
        for (const FoundDevice& device : backend.Enumerate())
            found = device;
    }
    ASSERT_TRUE(found);
    auto opened = backend.Open(*found, Access::ReadWrite);
    ASSERT_TRUE(opened);
    Bytes buffer(found->inputReportLength);
    std::thread waker([&] { opened.Value()->Wake(); });
    {
        // A read that the wake does not end is ended by the process's end: nothing else can.
        const platform::process::testing::WaitDeadline deadline(
            "the read that a wake is to end", std::chrono::milliseconds(kKernelWaitMilliseconds));
        EXPECT_EQ(opened.Value()->ReadReport(buffer).outcome, ReadOutcome::Woken);
    }
    waker.join();
}

// Whether thread `thread` of this process sleeps in poll or ppoll (from
// /proc: the number of the system call it is blocked in, then its state).
bool SleepsInPoll(pid_t thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream syscall(task + "/syscall");
    long number = -1;
    syscall >> number;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("State:"))
            return (number == SYS_poll || number == SYS_ppoll)
                && line.find("S (sleeping)") != std::string::npos;
    }
    return false;
}

// The device goes while the read sleeps in poll with nothing queued: the
// kernel wakes the poll with POLLHUP and POLLERR, and the read gives Gone.
// (The read that follows the hang-up fails with EIO on this kernel, whether
// the node is open blocking or not: the read loop's own hang-up branches,
// for an empty or would-block read after POLLHUP, are not reached here.)
TEST(KernelBackendRemoval, ReadSleepingInPollEndsGoneWhenTheDeviceIsDestroyed)
{
    ZENTIO_SKIP_WITHOUT_UHID();
    ChangeNotifications notifications;
    LinuxBackend backend("/sys", "/dev");
    ASSERT_TRUE(notifications.Start(backend));
    auto created = UhidDevice::Create(VendorDevice("Zentio removal device", false));
    ASSERT_TRUE(created);
    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events) {
        ASSERT_TRUE(notifications.WaitForNext(std::chrono::milliseconds(kKernelWaitMilliseconds)));
        for (const FoundDevice& device : backend.Enumerate())
            found = device;
    }
    ASSERT_TRUE(found);
    auto opened = backend.Open(*found, Access::ReadWrite);
    ASSERT_TRUE(opened) << opened.Error().Describe();
    DeviceChannel& channel = *opened.Value();

    std::atomic<pid_t> readerThread { 0 };
    platform::hid::ReadResult result {};
    std::thread reader([&] {
        Bytes buffer(found->inputReportLength);
        readerThread = ::gettid();
        result = ReadWithin(channel, buffer, "the read that sleeps when the device goes");
    });
    // Destroyed only once the read sleeps in poll; a wait past the limit wakes the read.
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKernelWaitMilliseconds);
    bool sleeping = false;
    while (!sleeping && std::chrono::steady_clock::now() < deadline) {
        const pid_t thread = readerThread;
        sleeping = thread != 0 && SleepsInPoll(thread);
        if (!sleeping)
            std::this_thread::yield();
    }
    EXPECT_TRUE(sleeping) << "the read never slept in poll";
    if (!sleeping)
        channel.Wake();
    else
        EXPECT_TRUE(created.Value().Destroy().Ok());
    reader.join();
    if (sleeping) {
        EXPECT_EQ(result.outcome, ReadOutcome::Gone);
        Bytes buffer(found->inputReportLength);
        EXPECT_EQ(ReadWithin(channel, buffer, "the read after the end").outcome, ReadOutcome::Gone);
    }
}

// With a udev daemon running, its "udev" source is followed: its events come
// after the rules have run, and they come for a uhid device too.
TEST(KernelBackendUdev, DaemonSourceTellsOfArrivalAndRemoval)
{
    ZENTIO_SKIP_WITHOUT_UHID();
    // The test starts a daemon of its own and stops it again: only in a guest kernel where none runs.
    if (std::getenv("KERNEL_RUNNER_GUEST") == nullptr || ::access("/run/udev/control", F_OK) == 0)
        GTEST_SKIP() << "starts and stops a udev daemon: only in a kernel-runner guest without one";
    if (::access("/lib/systemd/systemd-udevd", X_OK) != 0)
        GTEST_SKIP() << "/lib/systemd/systemd-udevd is missing";
    // The daemon answers the ping once it listens on its control socket.
    ASSERT_EQ(std::system("/lib/systemd/systemd-udevd --daemon && udevadm control --ping --timeout=60"), 0);
    // The socket file stays after the daemon's exit: it goes too, so that later tests see no daemon.
    struct StopDaemon {
        ~StopDaemon()
        {
            [[maybe_unused]] const int ignored
                = std::system("udevadm control --exit && rm -f /run/udev/control");
        }
    } stopDaemon;

    ChangeNotifications notifications;
    LinuxBackend backend("/sys", "/dev");
    const Status started = notifications.Start(backend);
    ASSERT_TRUE(started) << started.Error().Describe();
    EXPECT_EQ(backend.ChangeSource(), "udev");

    auto created = UhidDevice::Create(VendorDevice("Zentio udev device", false));
    ASSERT_TRUE(created);
    std::optional<FoundDevice> found;
    for (int events = 0; !found && events < 8; ++events) {
        ASSERT_TRUE(notifications.WaitForNext(std::chrono::milliseconds(kKernelWaitMilliseconds)))
            << "no udev event for the new device";
        for (const FoundDevice& device : backend.Enumerate())
            found = device;
    }
    ASSERT_TRUE(found);

    ASSERT_TRUE(created.Value().Destroy().Ok());
    ASSERT_TRUE(notifications.WaitForNext(std::chrono::milliseconds(kKernelWaitMilliseconds)))
        << "no udev event for the removal";
    EXPECT_TRUE(backend.Enumerate().empty());
}

} // namespace
