#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

// A device's short name, safe in MQTT topics and file names:
// "<vendor>_<product>_" (4 lower-case hex digits each), then the serial when
// there is one, else the USB port path ("1-2.3"), else `fallback` (the
// system's own name for the device); every character outside [A-Za-z0-9_-],
// each byte of a longer UTF-8 sequence included, becomes '_'.
[[nodiscard]] std::string NodeName(std::uint16_t vendorId, std::uint16_t productId, std::string_view serial,
    std::string_view portPath, std::string_view fallback = {});

// Four lower-case hexadecimal digits: "16c0".
[[nodiscard]] std::string HexId(std::uint16_t id);

} // namespace reader
