#pragma once

#include "thermo/held_devices.h"
#include "thermo/reading_sink.h"

#include <string>

class TJvHidDevice;
class TJvHidDeviceController;

namespace thermo {

// One line naming a device: its product text, or "Device VID=16C0 PID=05DF"
// when that is empty, then " (Serial=...)" when it has a serial number.
[[nodiscard]] std::string DescribeDevice(TJvHidDevice& device);

// Status texts of the connection panel.
inline constexpr const char* kNoDeviceText = "HID устройство не обнаружено...";
inline constexpr const char* kArrivalPrefix = "Обнаружено HID: ";
inline constexpr const char* kRemovalPrefix = "Удалено HID: ";

// Gives back every held device, then takes every device the controller tracks,
// one entry of `held` each. Dev is the working reference; it holds no
// device afterwards.
void hidDeviceChange(HeldDevices& held, TJvHidDeviceController& hid, TJvHidDevice*& Dev);

void hidArrival(ReadingSink& sink, TJvHidDevice* HidDev);
void hidRemoval(ReadingSink& sink, TJvHidDevice* HidDev);
void hidDeviceUnplug(ReadingSink& sink, TJvHidDevice* HidDev);

} // namespace thermo
