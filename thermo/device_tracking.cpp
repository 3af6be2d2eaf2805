#include "thermo/device_tracking.h"

#include "platform/hid/controller.h"

#include <cstdio>

namespace thermo {

namespace {

// Input reports the system may queue for a device while its reader is busy.
constexpr int kInputBufferCount = 128;

} // namespace

std::string DescribeDevice(TJvHidDevice& device)
{
    std::string description = device.ProductName();
    if (description.empty()) {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "Device VID=%.4X PID=%.4X", unsigned { device.VendorID() },
            unsigned { device.ProductID() });
        description = numbers;
    }
    const std::string serial = device.SerialNumber();
    if (!serial.empty())
        description += " (Serial=" + serial + ")";
    return description;
}

void hidDeviceChange(ThermoWindow& window, TJvHidDeviceController& hid, TJvHidDevice*& Dev)
{
    const int heldCount = window.EntryCount();
    for (int index = 0; index < heldCount; ++index) {
        Dev = window.DeviceOfEntry(index);
        // Destroying a checked-out device gives it back to the controller.
        delete Dev;
    }
    window.ClearEntries();

    while (hid.CheckOut(Dev)) {
        const int index = window.AppendEntry(DescribeDevice(*Dev));
        Dev->SetNumInputBuffers(kInputBufferCount);
        Dev->SetNumReadingInputBuffers(kInputBufferCount);
        window.AttachDevice(index, Dev);
    }
    Dev = nullptr;
}

void hidArrival(ThermoWindow& window, TJvHidDevice* HidDev)
{
    window.SetConnectionText(kArrivalPrefix + DescribeDevice(*HidDev));
}

void hidRemoval(ThermoWindow& window, TJvHidDevice* HidDev)
{
    window.SetConnectionText(kRemovalPrefix + DescribeDevice(*HidDev));
}

void hidDeviceUnplug(ThermoWindow& window, TJvHidDevice* /*HidDev*/)
{
    window.SetConnectionText(kNoDeviceText);
}

} // namespace thermo
