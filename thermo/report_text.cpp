#include "thermo/report_text.h"

#include <algorithm>

namespace thermo {

std::string ReportHexText(std::span<const std::uint8_t> data)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 3);
    for (std::uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
        text.push_back(' ');
    }
    return text;
}

std::uint32_t ReportKelvins(std::span<const std::uint8_t> data)
{
    std::uint32_t kelvins = 0;
    const std::size_t used = std::min<std::size_t>(data.size(), 4);
    for (std::size_t index = used; index-- > 0;)
        kelvins = (kelvins << 8) | data[index];
    return kelvins;
}

std::int64_t ReadingCelsius(std::uint32_t kelvins, std::int32_t correction)
{
    return static_cast<std::int64_t>(kelvins) - 273 + correction;
}

ReportValue DecodeReport(std::span<const std::uint8_t> data, std::int32_t correction)
{
    const std::uint32_t kelvins = ReportKelvins(data);
    return { kelvins, ReadingCelsius(kelvins, correction) };
}

std::string ReadingText(std::int64_t celsius)
{
    return std::to_string(celsius) + " \u00B0C";
}

} // namespace thermo
