// Runs under Wine (or Windows): the system's own HID devices are the subjects.
#include "platform/hid/windows/hid_api.h"
#include "platform/hid/windows/windows_backend.h"

#include <algorithm>
#include <array>
#include <dbt.h>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace platform::hid::windows {
namespace {

// Wine's own virtual HID devices, present in every prefix.
constexpr std::uint16_t kWineVendor = 0x845E;
constexpr std::uint16_t kWineMouse = 0x0001;
constexpr std::uint16_t kWineKeyboard = 0x0002;

std::optional<FoundDevice> FindDevice(const std::vector<FoundDevice>& devices, std::uint16_t product)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
        [&](const FoundDevice& device) { return device.vendor == kWineVendor && device.product == product; });
    return found == devices.end() ? std::nullopt : std::optional(*found);
}

std::unique_ptr<DeviceChannel> OpenDevice(WindowsBackend& backend, std::uint16_t product, Access access)
{
    const std::optional<FoundDevice> device = FindDevice(backend.Enumerate(), product);
    if (!device)
        return nullptr;
    Result<std::unique_ptr<DeviceChannel>> channel = backend.Open(*device, access);
    return channel ? std::move(channel).Value() : nullptr;
}

TEST(WindowsBackend, ListsTheSystemsVirtualMouseAndKeyboardWithTheirDescriptions)
{
    WindowsBackend backend;
    ASSERT_TRUE(backend.Available());
    const std::vector<FoundDevice> devices = backend.Enumerate();

    std::set<std::string> identities;
    for (const FoundDevice& device : devices) {
        SCOPED_TRACE(device.location);
        EXPECT_FALSE(device.identity.empty());
        // Interface paths are \\?\ paths; identities are instance IDs, kept in upper case.
        EXPECT_EQ(device.location.rfind(R"(\\?\)", 0), 0u);
        EXPECT_TRUE(std::none_of(device.identity.begin(), device.identity.end(),
            [](char unit) { return unit >= 'a' && unit <= 'z'; }));
        identities.insert(device.identity);
    }
    EXPECT_EQ(identities.size(), devices.size()) << "two devices share an identity";

    for (const std::uint16_t product : { kWineMouse, kWineKeyboard }) {
        const std::optional<FoundDevice> device = FindDevice(devices, product);
        ASSERT_TRUE(device) << "845E:" << product << " is missing";
        EXPECT_GT(device->inputReportLength, 1u) << "an input report has its ID byte and data";
        EXPECT_NE(device->location.find("vid_845e"), std::string::npos) << device->location;
    }
    // The same devices, in the same order, at the next scan.
    const std::vector<FoundDevice> again = backend.Enumerate();
    ASSERT_EQ(again.size(), devices.size());
    for (std::size_t index = 0; index < devices.size(); ++index)
        EXPECT_EQ(again[index].identity, devices[index].identity);
}

TEST(WindowsBackend, OpensWithEitherAccessAndReadsTheTextsAndBufferCounts)
{
    WindowsBackend backend;
    for (const Access access : { Access::ReadWrite, Access::None }) {
        SCOPED_TRACE(access == Access::ReadWrite ? "read-write" : "no access");
        const std::unique_ptr<DeviceChannel> channel = OpenDevice(backend, kWineMouse, access);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->Granted(), access);
        const std::optional<std::string> product = channel->ProductString();
        ASSERT_TRUE(product);
        EXPECT_FALSE(product->empty());
        EXPECT_EQ(product->find('\0'), std::string::npos);
        EXPECT_TRUE(channel->SerialNumberString());
        // Wine answers no string 0, which is what leaves its devices without a serial suffix.
        EXPECT_FALSE(channel->IndexedString(0));
        EXPECT_FALSE(channel->IndexedString(-1));
    }

    const std::unique_ptr<DeviceChannel> channel = OpenDevice(backend, kWineMouse, Access::ReadWrite);
    ASSERT_NE(channel, nullptr);
    for (const int count : { 64, 128, 2 }) {
        const Status set = channel->SetInputBufferCount(count);
        EXPECT_TRUE(set.Ok()) << count << ": " << set.Error().call << " " << set.Error().code;
    }
    EXPECT_FALSE(channel->SetInputBufferCount(-1).Ok());
}

TEST(WindowsBackend, AChannelWithoutAccessIsNeverRead)
{
    WindowsBackend backend;
    const std::unique_ptr<DeviceChannel> channel = OpenDevice(backend, kWineKeyboard, Access::None);
    ASSERT_NE(channel, nullptr);
    std::array<std::uint8_t, 64> buffer {};
    EXPECT_EQ(channel->ReadReport(buffer).outcome, ReadOutcome::Failed);
}

TEST(WindowsBackend, WakeEndsABlockedReadAndTheBufferStaysUntouched)
{
    WindowsBackend backend;
    const std::unique_ptr<DeviceChannel> channel = OpenDevice(backend, kWineKeyboard, Access::ReadWrite);
    ASSERT_NE(channel, nullptr);

    // Both buffer sizes: one the read goes into, one shorter than a report.
    for (const std::size_t size : { std::size_t { 64 }, std::size_t { 1 } }) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> buffer(size, 0xA5);
        std::promise<void> started;
        std::future<ReadResult> read = std::async(std::launch::async, [&] {
            started.set_value();
            return channel->ReadReport(buffer);
        });
        started.get_future().wait();
        // Nobody types on Wine's virtual keyboard: the read stays blocked until woken.
        channel->Wake();
        ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(read.get().outcome, ReadOutcome::Woken);
        // The read was cancelled and over before ReadReport returned: nothing
        // can write the buffer now, and nothing did.
        EXPECT_TRUE(
            std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t byte) { return byte == 0xA5; }));
    }

    // A wake that comes before the read ends it just the same.
    channel->Wake();
    std::array<std::uint8_t, 64> buffer {};
    EXPECT_EQ(channel->ReadReport(buffer).outcome, ReadOutcome::Woken);
}

// Whether this Wine can make windows at all: it needs a graphics driver, an X
// display or the null driver (HKCU\Software\Wine\Drivers "Graphics"="null").
bool WindowsCanBeMade()
{
    const HWND window = ::CreateWindowExW(
        0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    ::DestroyWindow(window);
    return true;
}

TEST(WindowsBackend, TheDeviceChangeBroadcastReachesTheHiddenTopLevelWindow)
{
    if (!WindowsCanBeMade())
        GTEST_SKIP()
            << "Wine has no graphics driver here (no X display, no null driver): no window can be made";
    WindowsBackend backend;
    int changes = 0;
    const Status started = backend.StartChangeNotifications([&] { ++changes; });
    ASSERT_TRUE(started.Ok()) << started.Error().call << " failed: error " << started.Error().code;

    const HWND window = ::FindWindowW(L"ZentioHidDeviceChanges", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));
    // Top-level, so that broadcasts reach it: a message-only window's parent is HWND_MESSAGE.
    EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetDesktopWindow());

    // Other device-change messages are not device node changes.
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_CONFIGCHANGED, 0);
    EXPECT_EQ(changes, 0);

    // Broadcast, as the system does; for this thread's own windows the call
    // runs the window procedure before it returns.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(
        HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 10000, &answer);
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace platform::hid::windows
