#pragma once

#include "platform/hid/testing/in_process_hid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace thermo::testing {

// A device with these numbers and texts, and no other settings.
[[nodiscard]] platform::hid::testing::TestDevice MakeDevice(std::string identity, std::uint16_t vendor,
    std::uint16_t product, std::string productString, std::string serial = {});

// The devices of the scenarios, and the line that names each of them.
[[nodiscard]] platform::hid::testing::TestDevice Thermometer();
[[nodiscard]] platform::hid::testing::TestDevice Keyboard();
[[nodiscard]] platform::hid::testing::TestDevice Mouse();
[[nodiscard]] platform::hid::testing::TestDevice WithOpens(
    platform::hid::testing::TestDevice device, platform::hid::testing::OpenRule opens);
extern const std::string kThermometerText;
extern const std::string kKeyboardText;
extern const std::string kMouseText;

// One course of device tracking: the devices present at the start, the
// changes after it, and what the window's handlers do and show. The same rows
// run against the handlers with a recording window and against the real window.
struct DeviceTrackingScenario {
    const char* name;
    std::vector<platform::hid::testing::TestDevice> present;
    // Each group of steps is followed by one change notification; none: the start alone.
    std::vector<std::vector<platform::hid::testing::DeviceStep>> changes;
    // The handlers that ran, in order: "hidArrival", "hidRemoval", "hidDeviceUnplug", "hidDeviceChange".
    std::vector<std::string> handlers;
    // Every connection text set, in order, and the one shown at the end.
    std::vector<std::string> connectionTexts;
    std::string connection;
    // The lines of the device list at the end, one per held device.
    std::vector<std::string> entries;
};

[[nodiscard]] const std::vector<DeviceTrackingScenario>& DeviceTrackingScenarios();

} // namespace thermo::testing
