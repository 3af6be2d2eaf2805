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

void hidDeviceChange(HeldDevices& held, TJvHidDeviceController& hid, TJvHidDevice*& Dev)
{
    const int heldCount = held.EntryCount();
    for (int index = 0; index < heldCount; ++index) {
        Dev = held.DeviceOfEntry(index);
        // Destroying a checked-out device gives it back to the controller.
        delete Dev;
    }
    held.ClearEntries();

    while (hid.CheckOut(Dev)) {
        const int index = held.AppendEntry(DescribeDevice(*Dev));
        Dev->SetNumInputBuffers(kInputBufferCount);
        Dev->SetNumReadingInputBuffers(kInputBufferCount);
        held.AttachDevice(index, Dev);
    }
    Dev = nullptr;
}

void hidArrival(ReadingSink& sink, TJvHidDevice* HidDev)
{
    sink.SetConnectionText(kArrivalPrefix + DescribeDevice(*HidDev));
}

void hidRemoval(ReadingSink& sink, TJvHidDevice* HidDev)
{
    sink.SetConnectionText(kRemovalPrefix + DescribeDevice(*HidDev));
}

void hidDeviceUnplug(ReadingSink& sink, TJvHidDevice* /*HidDev*/)
{
    sink.SetConnectionText(kNoDeviceText);
}

} // namespace thermo
