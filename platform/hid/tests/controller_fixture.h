#pragma once

#include "platform/hid/controller.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/hid/testing/qt/run_events.h"
#include "platform/loop/main_loop.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace hid_tests {

using platform::hid::testing::InProcessHid;
using platform::hid::testing::OpenRule;
using platform::hid::testing::RunEventsUntil;
using platform::hid::testing::RunWaitingEvents;
using platform::hid::testing::TestDevice;

inline TestDevice Device(std::string identity)
{
    TestDevice device;
    device.identity = std::move(identity);
    device.vendor = 0x16C0;
    device.product = 0x05DF;
    return device;
}

struct ReceivedReport {
    std::string device;
    std::uint8_t reportId = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const ReceivedReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ReceivedReport& report)
{
    out << report.device << " id " << int { report.reportId } << " data";
    for (std::uint8_t byte : report.data)
        out << ' ' << int { byte };
    return out;
}

// The real controller over the in-process backend, its events recorded as
// "arrival A", "removal A", "unplug A" and "change".
class ControllerTest : public testing::Test {
protected:
    void SetUp() override { platform::hid::testing::EnsureCoreApplication(); }

    void TearDown() override
    {
        hid.reset();
        RunWaitingEvents();
    }

    // Makes the controller with every handler bound, as a window's layout
    // would, and runs the event loop until the forced first scan is done.
    void Start()
    {
        MakeController();
        platform::loop::EnterMainLoop();
        ASSERT_TRUE(RunEventsUntil([this] { return !events.empty() && events.back() == "change"; }));
    }

    void MakeController()
    {
        hid = std::make_unique<TJvHidDeviceController>(system.MakeBackend());
        hid->OnArrival = [this](TJvHidDevice* device) {
            events.push_back("arrival " + device->Identity());
            if (onArrival)
                onArrival(device);
        };
        hid->OnRemoval = [this](TJvHidDevice* device) {
            events.push_back("removal " + device->Identity());
            if (onRemoval)
                onRemoval(device);
        };
        hid->OnDeviceUnplug
            = [this](TJvHidDevice* device) { events.push_back("unplug " + device->Identity()); };
        hid->OnDeviceChange = [this](TObject*) {
            events.push_back("change");
            if (onChange)
                onChange();
        };
        hid->OnDeviceData = [this](TJvHidDevice* device, std::uint8_t reportId, const std::uint8_t* data,
                                std::uint16_t size) {
            reports.push_back({ device->Identity(), reportId, std::vector<std::uint8_t>(data, data + size) });
            if (onReport)
                onReport(device, data, size);
        };
    }

    // One change notification, and the scan it brings.
    void NotifyAndScan()
    {
        const int before = system.Enumerations();
        system.Notify();
        ASSERT_TRUE(RunEventsUntil([&] { return system.Enumerations() > before; }));
    }

    std::vector<TJvHidDevice*> CheckOutAll()
    {
        std::vector<TJvHidDevice*> held;
        TJvHidDevice* device = nullptr;
        while (hid->CheckOut(device))
            held.push_back(device);
        return held;
    }

    std::vector<std::string> ListedIdentities() const
    {
        std::vector<std::string> identities;
        for (const TJvHidDevice* device : hid->Devices())
            identities.push_back(device->Identity());
        return identities;
    }

    bool WaitForReports(std::size_t count)
    {
        return RunEventsUntil([&] { return reports.size() >= count; });
    }

    bool ReaderWaiting(const std::string& identity)
    {
        return system.WaitForCounts(
            identity, [](const InProcessHid::DeviceCounts& counts) { return counts.blockedReads == 1; });
    }

    // Stands for the application's: each test starts before its main loop has been entered.
    platform::loop::MainLoop mainLoop { platform::hid::testing::MakeTestEventQueue() };
    InProcessHid system;
    std::unique_ptr<TJvHidDeviceController> hid;
    std::vector<std::string> events;
    std::vector<ReceivedReport> reports;
    std::function<void(TJvHidDevice*)> onArrival;
    std::function<void(TJvHidDevice*)> onRemoval;
    std::function<void()> onChange;
    std::function<void(TJvHidDevice*, const std::uint8_t*, std::uint16_t)> onReport;
};

} // namespace hid_tests
