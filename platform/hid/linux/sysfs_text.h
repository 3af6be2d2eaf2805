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

// Returns the text of a device string as the kernel holds it: cut at its first
// NUL, with every byte that is not part of a well-formed UTF-8 sequence replaced
// by U+FFFD. Control characters stay as they are.
std::string DeviceStringText(std::string_view raw);

// Returns the text of a sysfs attribute: DeviceStringText without the one
// newline that sysfs ends the attribute with.
std::string AttributeText(std::string_view raw);

// Returns the value of `key` in a uevent file ("KEY=value" lines), or nullopt when it has none.
// Only for uevent files whose values are all the kernel's own: a value that a
// device gives may hold whole lines of its own (see ParseHidUevent).
std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key);

// The keys of a HID device's uevent file. The kernel writes them in one fixed
// order, each once and without any escaping:
//   [DRIVER=...]  HID_ID=...  HID_NAME=<name>  HID_PHYS=<phys>  HID_UNIQ=<uniq>  MODALIAS=hid:...
// The name, phys and uniq are the device's own bytes (any but NUL), so a
// newline in them makes further lines, which may look like any key. A text is
// given only where the file allows no other reading of it; nullopt where the
// lines could be split between the texts in more than one way (or not at all).
// A key that has no line anywhere after HID_NAME is an empty text.
struct HidUevent {
    // From the HID_ID line before HID_NAME: no device text comes before it.
    std::optional<std::string_view> hidId;
    std::optional<std::string_view> name;
    std::optional<std::string_view> phys;
    std::optional<std::string_view> uniq;
};

// Returns the keys of a HID device's uevent file, read as described at HidUevent.
// A file without a HID_NAME line gives no texts, and its first HID_ID line.
HidUevent ParseHidUevent(std::string_view uevent);

// Returns the numbers of a HID_ID value ("0003:000016C0:000005DF": hexadecimal bus,
// vendor and product), or nullopt when it is not of that form or a number
// exceeds its width (vendor and product are 16-bit).
std::optional<HidId> ParseHidId(std::string_view value);

// Returns N of a hidraw node name "hidrawN", or nullopt for any other name.
std::optional<unsigned> HidrawNumber(std::string_view name);

} // namespace platform::hid::hidraw
