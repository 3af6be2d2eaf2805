#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace thermo {

// Every data byte as two upper-case hexadecimal digits and a space: "27 01 ".
[[nodiscard]] std::string ReportHexText(std::span<const std::uint8_t> data);

// The first four data bytes as an unsigned little-endian number of kelvins;
// missing high bytes count as 0, later bytes are dropped.
[[nodiscard]] std::uint32_t ReportKelvins(std::span<const std::uint8_t> data);

// Whole degrees Celsius: kelvins - 273 + correction, exact in 64 bits.
[[nodiscard]] std::int64_t ReadingCelsius(std::uint32_t kelvins, std::int32_t correction);

// What one report reads: the kelvins it carries and the corrected reading.
struct ReportValue {
    std::uint32_t kelvins = 0;
    std::int64_t celsius = 0;
};

// The report's data bytes decoded, the correction added: what the window
// shows and what the reader prints come from here.
[[nodiscard]] ReportValue DecodeReport(std::span<const std::uint8_t> data, std::int32_t correction);

// The reading in decimal, then " °C": "22 °C", "0 °C", "-3 °C".
[[nodiscard]] std::string ReadingText(std::int64_t celsius);

} // namespace thermo
