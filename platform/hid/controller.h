#pragma once

#include "platform/base/events.h"
#include "platform/hid/backend.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TJvHidDevice;
class TJvHidDeviceController;

// A device arrived, was removed or was unplugged.
using TJvHidPlugEvent = std::function<void(TJvHidDevice* HidDev)>;
// One input report: ReportID is its first byte, Data and Size the rest. Data is valid during the call only.
using TJvHidDataEvent
    = std::function<void(TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size)>;
// A read of the device failed with the system's error code.
using TJvHidDataErrorEvent = std::function<void(TJvHidDevice* HidDev, int Error)>;

// One HID device tracked by the controller. Once checked out it belongs to the
// program, which gives it back by destroying it.
class TJvHidDevice {
public:
    virtual ~TJvHidDevice() = default;

    [[nodiscard]] virtual std::uint16_t VendorID() const = 0;
    [[nodiscard]] virtual std::uint16_t ProductID() const = 0;
    // UTF-8 texts; empty when the device gives none.
    [[nodiscard]] virtual std::string ProductName() = 0;
    [[nodiscard]] virtual std::string SerialNumber() = 0;

    // Asks for a queue of `count` unread input reports on the device's general
    // handle, and on the handle its reports are read from. Failures are ignored.
    virtual void SetNumInputBuffers(int count) = 0;
    virtual void SetNumReadingInputBuffers(int count) = 0;
};

// Finds HID devices, follows their arrival and removal, hands them out and
// reads the input reports of each device it hands out on a thread of its own.
class TJvHidDeviceController : public QObject {
    Q_OBJECT

public:
    // The controller starts following device changes at once and, when HID
    // support can be had, queues a forced first scan for the first pass of the
    // main event loop.
    explicit TJvHidDeviceController(std::unique_ptr<platform::hid::Backend> backend, QObject* parent = nullptr);
    // The shutdown: no further scan; held devices are marked gone, closed and
    // reported through their unplug handler; devices not handed out are destroyed.
    ~TJvHidDeviceController() override;

    TJvHidDeviceController(const TJvHidDeviceController&) = delete;
    TJvHidDeviceController& operator=(const TJvHidDeviceController&) = delete;

    TJvHidPlugEvent OnArrival;
    TJvHidPlugEvent OnRemoval;
    TJvHidPlugEvent OnDeviceUnplug;
    TNotifyEvent OnDeviceChange;
    TJvHidDataEvent OnDeviceData;
    TJvHidDataErrorEvent OnDeviceDataError;

    // Milliseconds. Kept for what is written against the controller; readers
    // here are woken at once when released, so it sets no wait.
    int DevThreadSleepTime = 100;

    // Hands out the first tracked device not yet taken, into HidDev. Returns false,
    // with HidDev cleared, when every tracked device is taken.
    bool CheckOut(TJvHidDevice*& HidDev);

private:
    std::unique_ptr<platform::hid::Backend> m_backend;
};
