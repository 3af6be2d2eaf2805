#include "thermo/report_display.h"

#include "thermo/report_text.h"

#include <span>

namespace thermo {

void hidDeviceData(ThermoWindow& window, TJvHidDevice* /*HidDev*/, std::uint8_t /*ReportID*/,
    const std::uint8_t* Data, std::uint16_t Size)
{
    const std::span<const std::uint8_t> data(Data, Size);
    window.SetTitle(ReportHexText(data));
    const std::int64_t celsius = ReadingCelsius(ReportKelvins(data), window.CorrectionValue());
    window.SetReading(ReadingText(celsius));
}

} // namespace thermo
