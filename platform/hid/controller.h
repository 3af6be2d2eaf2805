#pragma once

#include "platform/base/events.h"
#include "platform/hid/backend.h"
#include "platform/loop/main_loop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TJvHidDevice;
class TJvHidDeviceController;

namespace platform::hid {
class ReportHandOffs;
class TJvHidDeviceReadThread;
} // namespace platform::hid

// A device arrived, was removed or was unplugged.
using TJvHidPlugEvent = std::function<void(TJvHidDevice* HidDev)>;
// One input report: ReportID is its first byte, Data and Size the rest. Data is valid during the call only.
using TJvHidDataEvent = std::function<void(
    TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size)>;
// A read of the device failed with the system's error code.
using TJvHidDataErrorEvent = std::function<void(TJvHidDevice* HidDev, int Error)>;

// One HID device tracked by the controller. The controller makes and owns it;
// once checked out it belongs to the program, which gives it back by
// destroying it. Main thread only.
class TJvHidDevice final : public TObject {
public:
    // For a checked-out device: stops its report reading and waits for it
    // (running waiting report hand-offs meanwhile, so a report its reader had
    // handed over is still delivered) and closes it; then the controller puts
    // a fresh, untaken object, opened anew, for the same device at the same
    // place in its list if the device is still present, and drops it if it
    // has gone. A present device that cannot be opened again leaves the list
    // without any event; the next scan that opens it reports it as arrived.
    // A device left to the program at the controller's shutdown is simply
    // freed.
    ~TJvHidDevice();

    TJvHidDevice(const TJvHidDevice&) = delete;
    TJvHidDevice& operator=(const TJvHidDevice&) = delete;

    // Read when the object is made; valid for its whole life.
    [[nodiscard]] std::uint16_t VendorID() const { return m_found.vendor; }
    [[nodiscard]] std::uint16_t ProductID() const { return m_found.product; }

    // UTF-8 texts, at most 254 UTF-16 characters, cut at the first NUL; empty
    // when the device gives none. Each is read on the first request and kept
    // once it is not empty; a read is made only while the device is present
    // and either checked out or inside an OnArrival or OnRemoval for it,
    // otherwise the kept text is returned.
    [[nodiscard]] std::string ProductName();
    // The serial counts as empty where the system can read the device's
    // string at index 0 and it is empty, unreadable, or equal to the serial in
    // each of its positions; where the system cannot read indexed strings at
    // all, the serial stands as the device gives it.
    [[nodiscard]] std::string SerialNumber();

    // Asks for a queue of `count` unread input reports on the device's general
    // handle, and on the handle its reports are read from. Here both are the
    // one channel the device was opened with. Failures are ignored.
    void SetNumInputBuffers(int count);
    void SetNumReadingInputBuffers(int count);

    // Not yet marked gone by a scan or by the shutdown.
    [[nodiscard]] bool IsPluggedIn() const { return m_pluggedIn; }
    // Handed out to the program, also when the controller has shut down since.
    [[nodiscard]] bool IsCheckedOut() const { return m_ownership != Ownership::Held; }
    // The backend's identity of the device.
    [[nodiscard]] const std::string& Identity() const { return m_found.identity; }
    // Where the device sits, and its USB port path (see FoundDevice).
    [[nodiscard]] const std::string& DevicePath() const { return m_found.devicePath; }
    [[nodiscard]] const std::string& PortPath() const { return m_found.portPath; }
    // Whether the device was opened for reading and writing, so its reports can be read.
    [[nodiscard]] bool HasReadAccess() const { return m_readAccess; }

private:
    friend class TJvHidDeviceController;

    // Who owns the object, and so what its destruction means.
    enum class Ownership {
        Held, // the controller: listed, not handed out
        CheckedOut, // the program, while the controller tracks it: destroying it gives it back
        LeftToProgram, // the program, after the controller's shutdown: destroying it only frees it
    };

    // The device's own copies of the controller's handlers, taken when the
    // object is made and handed on to the fresh object at a release.
    struct Handlers {
        TJvHidDataEvent data;
        TJvHidDataErrorEvent dataError;
        TJvHidPlugEvent unplug;
    };

    TJvHidDevice(TJvHidDeviceController& owner, platform::hid::FoundDevice found,
        std::unique_ptr<platform::hid::DeviceChannel> channel, Handlers handlers);

    [[nodiscard]] bool MayReadTexts() const;
    void StartReading(platform::hid::ReportHandOffs& handOffs, std::chrono::milliseconds failurePause);
    void StopReading();
    // Ends the reading and closes the channel.
    void CloseChannel();
    // Marks the device gone and closes it.
    void MarkGone();

    // The controller that made it; null once it is left to the program.
    TJvHidDeviceController* m_controller;
    Ownership m_ownership = Ownership::Held;
    platform::hid::FoundDevice m_found;
    std::unique_ptr<platform::hid::DeviceChannel> m_channel;
    std::unique_ptr<platform::hid::TJvHidDeviceReadThread> m_reader;
    Handlers m_handlers;
    std::string m_productName;
    std::string m_serialNumber;
    bool m_readAccess = false;
    bool m_readsIndexedStrings = true;
    bool m_pluggedIn = true;
};

// Finds HID devices, follows their arrival and removal, hands them out and
// reads the input reports of each device it hands out on a thread of its own.
// Main thread only; it must not be destroyed from inside its own events.
class TJvHidDeviceController final : public TObject {
public:
    // When the backend is there and says HID support can be had, the
    // controller starts following device changes at once and queues a forced
    // first scan for the first pass of the application's main event loop
    // (platform::loop::MainLoop). A null backend: no scan ever.
    explicit TJvHidDeviceController(std::unique_ptr<platform::hid::Backend> backend);
    // The shutdown: the controller forgets its handlers and follows no further
    // change. Each held device is marked gone, its reader is stopped (a
    // report it had handed over is delivered now, never later) and its
    // channel closed, and its own copy of the unplug handler runs; the object
    // stays the program's, which destroys it at any time afterwards. Devices
    // not handed out are destroyed.
    ~TJvHidDeviceController() override;

    TJvHidDeviceController(const TJvHidDeviceController&) = delete;
    TJvHidDeviceController& operator=(const TJvHidDeviceController&) = delete;

    // A device object copies OnDeviceData, OnDeviceDataError and
    // OnDeviceUnplug when it is made: assign them before the first scan.
    TJvHidPlugEvent OnArrival;
    TJvHidPlugEvent OnRemoval;
    TJvHidPlugEvent OnDeviceUnplug;
    TNotifyEvent OnDeviceChange;
    TJvHidDataEvent OnDeviceData;
    TJvHidDataErrorEvent OnDeviceDataError;

    // Milliseconds. A reader whose read failed waits this long before it reads
    // again (taken when the device is checked out). It sets no wait for a
    // release: a released device's reader is woken at once and ends without
    // waiting for a slice to pass.
    int DevThreadSleepTime = 100;

    // Hands out the first tracked device not yet taken, into HidDev, and
    // starts its report reading when it was opened for reading and writing,
    // a data handler is set and it has input reports. Returns false, with
    // HidDev cleared, when every tracked device is taken.
    bool CheckOut(TJvHidDevice*& HidDev);

    // The devices tracked, in list order (held ones included).
    [[nodiscard]] const std::vector<TJvHidDevice*>& Devices() const { return m_devices; }

private:
    friend class TJvHidDevice;

    void StartFollowingChanges();
    // Opens a found device for reading and writing or, failing that, without access rights.
    platform::Result<std::unique_ptr<platform::hid::DeviceChannel>> OpenDevice(
        const platform::hid::FoundDevice& found);
    // Runs a scan now, or right after the running one when called during a scan.
    void RequestScan(bool forced);
    void Scan(bool forced);
    void ReportRemoval(TJvHidDevice* device);
    // Lists a device the controller holds, at `place` in the list or at its end.
    TJvHidDevice* Hold(std::unique_ptr<TJvHidDevice> device, std::vector<TJvHidDevice*>::iterator place);
    // Hands over the controller's ownership of a held device (null when it holds none such).
    std::unique_ptr<TJvHidDevice> ReleaseHeld(const TJvHidDevice* device);
    // From a checked-out device's destructor: replace or drop it.
    void GiveBack(TJvHidDevice* device);
    // From the destructor of a held device: the program destroyed it without
    // taking it, or the controller destroys it after releasing it.
    void Forget(TJvHidDevice* device);

    // Before the backend, so that they outlive it: the backend calls its
    // change callback, and so signals m_changeWakeup, until it is destroyed.
    std::unique_ptr<platform::loop::Wakeup> m_changeWakeup;
    std::unique_ptr<platform::loop::Wakeup> m_handOffWakeup;
    std::unique_ptr<platform::hid::Backend> m_backend;
    std::unique_ptr<platform::hid::ReportHandOffs> m_handOffs;
    // Every tracked device in list order; the held ones are owned by m_held,
    // the checked-out ones by the program.
    std::vector<TJvHidDevice*> m_devices;
    std::vector<std::unique_ptr<TJvHidDevice>> m_held;
    // The device an OnArrival or OnRemoval is running for: its texts may be read.
    const TJvHidDevice* m_plugNotificationDevice = nullptr;
    // Change notifications lead to scans: from their start until the shutdown.
    bool m_followingChanges = false;
    bool m_scanning = false;
    bool m_scanRequested = false;
    bool m_forcedScanRequested = false;
    // The forced first scan runs only while the controller lives.
    platform::loop::Lifetime m_lifetime;
};
