#include "thermo/report_display.h"

#include "thermo/report_text.h"

#include <span>

namespace thermo {

void hidDeviceData(ReadingSink& sink, std::int32_t correction, TJvHidDevice* /*HidDev*/,
    std::uint8_t /*ReportID*/, const std::uint8_t* Data, std::uint16_t Size)
{
    const std::span<const std::uint8_t> data(Data, Size);
    sink.SetTitle(ReportHexText(data));
    sink.SetReading(ReadingText(DecodeReport(data, correction).celsius));
}

} // namespace thermo
