#pragma once

#include "thermo/thermo_window.h"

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
// one line of the hidden list each. Dev is the working reference; it holds no
// device afterwards.
void hidDeviceChange(ThermoWindow& window, TJvHidDeviceController& hid, TJvHidDevice*& Dev);

void hidArrival(ThermoWindow& window, TJvHidDevice* HidDev);
void hidRemoval(ThermoWindow& window, TJvHidDevice* HidDev);
void hidDeviceUnplug(ThermoWindow& window, TJvHidDevice* HidDev);

} // namespace thermo
