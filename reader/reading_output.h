#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace reader {

// One tracked device as the reader's outputs name it. Texts are UTF-8 as the
// device gives them and may hold invalid sequences: each output makes them
// safe for its own format.
struct DeviceIdentity {
    // Stable while the device stays where it is plugged in: on Linux the sysfs
    // path of the nearest USB interface above the node (or the HID device's own
    // path), on Windows the device instance id.
    std::string device;
    // Short and safe in topics and file names: "16c0_05df_<serial or port path>",
    // every character outside [A-Za-z0-9_-] turned into '_'.
    std::string node;
    // The user's name for the device (--name NODE=LABEL), empty when none.
    std::string label;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string product;
    // Empty when the device has none.
    std::string serial;
    // The description the window's status bar shows for the device.
    std::string description;
};

// One input report, decoded as the window decodes it.
struct Reading {
    // When the read completed.
    std::chrono::system_clock::time_point time;
    std::uint8_t reportId = 0;
    // The title bar's text: every data byte as two upper-case hex digits and a space.
    std::string data;
    std::uint32_t kelvins = 0;
    std::int32_t correction = 0;
    // kelvins - 273 + correction.
    std::int64_t celsius = 0;
};

// Where readings go. The reader calls every output on its main thread, in the
// order events happen; an output that does I/O of its own (a server, a
// broker's connection) keeps it off that thread, so no call blocks the reading.
class ReadingOutput {
public:
    ReadingOutput() = default;
    ReadingOutput(const ReadingOutput&) = delete;
    ReadingOutput& operator=(const ReadingOutput&) = delete;
    virtual ~ReadingOutput() = default;

    // A matching device is being read from now on.
    virtual void DeviceArrived(const DeviceIdentity& /*device*/) { }
    // Its series ends: removed, or gone in the middle of a read.
    virtual void DeviceRemoved(const DeviceIdentity& /*device*/) { }
    virtual void Report(const DeviceIdentity& device, const Reading& reading) = 0;
    // The correction in force changed (the settings file was replaced).
    virtual void CorrectionChanged(std::int32_t /*correction*/) { }
    // The reader ends: write out whatever is held back.
    virtual void Flush() { }
};

} // namespace reader
