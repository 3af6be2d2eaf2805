#pragma once

#include "platform/base/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::hid {

// One HID device as a scan finds it. Texts are UTF-8.
struct FoundDevice {
    // Stays the same while the device stays plugged in; differs between devices present at once.
    std::string identity;
    // Where the backend opens the device (a device node, or a name of the test backend's own).
    std::string location;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    // Bytes of the longest input report, the report-ID byte included.
    std::uint16_t inputReportLength = 0;
    // Whether the device numbers its reports (its report descriptor declares report IDs).
    bool numberedReports = false;
    // Names where the device sits, for names that outlast a replug into the
    // same place: on Linux the sysfs path of the nearest USB interface above
    // the node (the HID device's own sysfs path where there is none), on
    // Windows the device instance id.
    std::string devicePath;
    // The USB port path of the device ("1-2.3"), empty where it is not on USB
    // or the system does not tell.
    std::string portPath;
};

enum class Access {
    ReadWrite, // reports can be read
    None, // opened without access rights: described, never read
};

enum class ReadOutcome {
    Report, // `size` bytes are in the buffer, the report ID first
    Woken, // Wake() was called
    Failed, // the read failed (`error`); the device may still be present
    Gone, // the device has gone; no further read can succeed
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Failed;
    std::size_t size = 0;
    int error = 0;
};

// An open device. The controller calls ReadReport on the device's reader
// thread and everything else on the main thread, also while that reader is
// blocked in ReadReport.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;

    [[nodiscard]] virtual Access Granted() const = 0;

    // Blocks until one input report is in `buffer` (its report-ID byte first,
    // a 0 where the device does not number its reports), Wake() is called, the
    // read fails or the device goes. A report longer than the buffer is cut.
    // Only the channel's one reader calls it.
    virtual ReadResult ReadReport(std::span<std::uint8_t> buffer) = 0;

    // Blocks until ReadReport would return without waiting (a report, a
    // failure or the device's end is there), or Wake() is called: then it
    // returns false, and that wake has ended it instead of a read. Lets a
    // reader sleep on the device while its last report is being handled.
    // Channels that cannot tell return true at once.
    [[nodiscard]] virtual bool AwaitReadable() { return true; }

    // Makes a blocked ReadReport, or the next one, return Woken at once; one
    // wake ends one read. The controller wakes a channel only to end its
    // reader, and closes it afterwards. Any thread may call it.
    virtual void Wake() = 0;

    // The device's texts as it gives them now; nullopt when they cannot be read.
    virtual std::optional<std::string> ProductString() = 0;
    virtual std::optional<std::string> SerialNumberString() = 0;
    // The device's string at `index`; nullopt when it cannot be read.
    virtual std::optional<std::string> IndexedString(int index) = 0;

    // Asks for a queue of up to `count` unread input reports on this channel.
    virtual Status SetInputBufferCount(int count) = 0;
};

// The operating system's side of the HID controller.
class Backend {
public:
    virtual ~Backend() = default;

    // Whether HID support can be had at all; without it the controller never scans.
    [[nodiscard]] virtual bool Available() = 0;

    // Whether IndexedString can ever succeed on this system. Where it cannot, a
    // device's serial number stands as the device gives it.
    [[nodiscard]] virtual bool ReadsIndexedStrings() const = 0;

    // Starts following device changes: `changed` is called, from any thread,
    // whenever device nodes may have changed (several changes may come as one
    // call), until the backend is destroyed. Called once, before the first
    // Enumerate, so that nothing plugged in between is missed.
    virtual Status StartChangeNotifications(std::function<void()> changed) = 0;

    // The HID devices present, in enumeration order.
    virtual std::vector<FoundDevice> Enumerate() = 0;

    // Opens a found device with the access asked for.
    virtual Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) = 0;
};

} // namespace platform::hid
