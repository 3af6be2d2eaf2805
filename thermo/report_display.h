#pragma once

#include "thermo/reading_sink.h"

#include <cstdint>

class TJvHidDevice;

namespace thermo {

// One input report: its data bytes become the title, the reading with the
// correction added the text of the reading.
void hidDeviceData(ReadingSink& sink, std::int32_t correction, TJvHidDevice* HidDev, std::uint8_t ReportID,
    const std::uint8_t* Data, std::uint16_t Size);

} // namespace thermo
