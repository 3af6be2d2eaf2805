#pragma once

#include "thermo/thermo_window.h"

#include <cstdint>

class TJvHidDevice;

namespace thermo {

// One input report: its data bytes become the title, the corrected reading the text of the reading.
void hidDeviceData(ThermoWindow& window, TJvHidDevice* HidDev, std::uint8_t ReportID,
    const std::uint8_t* Data, std::uint16_t Size);

} // namespace thermo
