#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hid::hidraw {

// The bus, vendor and product numbers of a HID device, from its HID_ID uevent value.
struct HidId {
    std::uint32_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// Returns the text of a sysfs attribute: cut at its first NUL, without the one
// newline that sysfs ends it with, and with every byte that is not part of a
// well-formed UTF-8 sequence replaced by U+FFFD.
std::string AttributeText(std::string_view raw);

// Returns the value of `key` in a uevent file ("KEY=value" lines), or nullopt when it has none.
std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key);

// Returns the numbers of a HID_ID value ("0003:000016C0:000005DF": hexadecimal bus,
// vendor and product), or nullopt when it is not of that form or a number
// exceeds its width (vendor and product are 16-bit).
std::optional<HidId> ParseHidId(std::string_view value);

// Returns N of a hidraw node name "hidrawN", or nullopt for any other name.
std::optional<unsigned> HidrawNumber(std::string_view name);

} // namespace platform::hid::hidraw
