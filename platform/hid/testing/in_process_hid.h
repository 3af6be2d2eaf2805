#pragma once

#include "platform/hid/backend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::hid::testing {

// How a device answers an open.
enum class OpenRule {
    ReadWrite, // opens for reading and writing
    WithoutAccessOnly, // refuses reading and writing; opens without access rights
    Never, // refuses every open
};

// A test device as data. Texts are UTF-8 as the device would give them; a
// nullopt text cannot be read.
struct TestDevice {
    std::string identity;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<std::string> productString = std::string();
    std::optional<std::string> serialNumber = std::string();
    // USB string 0: the list of language codes, here English (United States), 0x0409.
    std::optional<std::string> indexZero = std::string("\u0409");
    std::uint16_t inputReportLength = 9;
    bool numberedReports = false;
    // Every read delivers the whole input report length, however short the
    // report, as the Windows HID driver does; the bytes past the report are
    // left as the reader's buffer held them.
    bool padsReports = false;
    OpenRule opens = OpenRule::ReadWrite;
};

// One scripted change of the set of devices, as scenario tables list them.
struct DeviceStep {
    enum class Action {
        Plug, // plug `device` in
        Unplug, // unplug the device with `device.identity`
        AllowOpens, // let that device open for reading and writing from now on
    };
    Action action;
    TestDevice device;
};

// An in-process HID system for tests, benchmarks and soak tests: devices are
// plugged in and out, report, refuse opens and fail reads on a test's word.
// Backends made from it see it as the operating system. Readers block on a
// condition variable and are woken at once; a change notification calls each
// backend's change callback on the notifying thread. Every member may be
// called from any thread.
class InProcessHid {
public:
    InProcessHid();
    ~InProcessHid();
    InProcessHid(const InProcessHid&) = delete;
    InProcessHid& operator=(const InProcessHid&) = delete;

    // A backend onto this system; it may outlive this object.
    [[nodiscard]] std::unique_ptr<Backend> MakeBackend();

    // Whether HID support can be had (true at first).
    void SetAvailable(bool available);
    // Whether the string at index 0 can be read at all (true at first).
    void SetReadsIndexedStrings(bool reads);
    // Whether a backend's StartChangeNotifications fails (false at first).
    void SetChangeNotificationsFail(bool fail);

    // Plugs the device in at the end of the enumeration order. False when a
    // device with its identity is plugged in already.
    bool Plug(TestDevice device);
    // Unplugs it: reads of its channels give Gone at once and its texts can
    // no longer be read. False when no such device is plugged in.
    bool Unplug(std::string_view identity);
    void SetOpens(std::string_view identity, OpenRule opens);
    // Makes the change; false when a plug or an unplug is refused as above.
    bool Apply(const DeviceStep& step);
    void SetProductString(std::string_view identity, std::optional<std::string> text);
    void SetSerialNumber(std::string_view identity, std::optional<std::string> text);

    // One device-change notification to every backend that follows changes,
    // made on the calling thread.
    void Notify();

    // The device sends one input report as it goes over the wire (its report
    // ID first when it numbers its reports). Each channel open for reading
    // gets a copy in its own queue of its input buffer count (32 at first;
    // the oldest report is dropped when full). Returns the number of channels
    // it reached.
    int Report(std::string_view identity, std::span<const std::uint8_t> bytes);
    // The next `count` reads of the device fail with `error` (an errno value).
    void FailReads(std::string_view identity, int count, int error);

    // What the backends did with a device, counted since it was plugged in.
    struct DeviceCounts {
        int openChannels = 0; // open now
        int opens = 0;
        int readsStarted = 0;
        int blockedReads = 0; // reads waiting for a report now
        int reportsRead = 0; // reads that delivered a report
        int wakes = 0;
    };
    // The counts of the device plugged in under this identity, or of the one
    // last plugged in under it once it has gone; all 0 for an unknown one.
    [[nodiscard]] DeviceCounts Counts(std::string_view identity) const;
    // Waits until `until` holds for the device's counts. False when it has
    // not within `timeout`.
    [[nodiscard]] bool WaitForCounts(std::string_view identity,
        const std::function<bool(const DeviceCounts&)>& until,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The input buffer count of each of the device's open channels.
    [[nodiscard]] std::vector<int> InputBufferCounts(std::string_view identity) const;
    // The number of times a backend has listed the devices present.
    [[nodiscard]] int Enumerations() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Keeps devices reporting from a thread of its own, each in turn sending its
// report, as fast as the system takes them, until stopped or destroyed.
class ReportFlood {
public:
    using DeviceReport = std::pair<std::string, std::vector<std::uint8_t>>;

    ReportFlood(InProcessHid& system, std::vector<DeviceReport> reports);
    ~ReportFlood();
    ReportFlood(const ReportFlood&) = delete;
    ReportFlood& operator=(const ReportFlood&) = delete;

    // Ends the flood and waits for its thread.
    void Stop();

private:
    std::atomic<bool> m_running = true;
    std::thread m_thread;
};

} // namespace platform::hid::testing
