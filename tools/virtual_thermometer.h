#pragma once

#include "platform/hid/linux/uhid/uhid_device.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tools {

// How the virtual thermometer presents itself: USB bus, 16C0:05DF, one 4-byte
// vendor input report. `numberedReports` puts that report under Report ID 1.
platform::hid::uhid::UhidDescription VirtualThermometer(
    std::string name = "Zentio virtual thermometer", bool numberedReports = false);

// The thermometer's report: the reading in kelvins, little-endian.
std::array<std::uint8_t, 4> KelvinReport(std::uint32_t kelvins);

struct ThermometerOptions {
    std::uint32_t low = 295; // 22 °C
    std::uint32_t high = 295; // equal to `low`: a fixed reading
    std::string name = "Zentio virtual thermometer";
};

// Returns the options of a command line (its arguments, the program name left
// out), or the message that says what is wrong with it.
std::variant<ThermometerOptions, std::string> ParseThermometerOptions(
    const std::vector<std::string>& arguments);

// The reading of second `step` (0, 1, 2, ...): `low` when fixed; in a ramp, one
// kelvin a second from `low` up to `high`, down to `low` again, and so on.
std::uint32_t ReadingAt(const ThermometerOptions& options, std::uint64_t step);

// The command line's help.
extern const char* const kThermometerUsage;

} // namespace tools
