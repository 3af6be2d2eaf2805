#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hid {

// The room a device text gets, in UTF-16 code units: the size of the string
// buffers the system's HID string requests are made with.
inline constexpr std::size_t kDeviceTextLimit = 254;

// A device text as the controller keeps it: the UTF-8 text the backend gave,
// cut at its first NUL and after kDeviceTextLimit UTF-16 code units. A
// character that would not fit whole is left out; malformed UTF-8 becomes
// U+FFFD.
[[nodiscard]] std::u16string DeviceText(std::string_view utf8);

[[nodiscard]] std::string Utf8Text(std::u16string_view text);

// Whether a device's serial number text stands, given its string at index 0
// (for USB devices the list of language codes; nullopt when it cannot be
// read). It stands only when that string has at least one character and the
// serial differs from it in at least one of that string's positions; a
// position past the serial's end counts as a NUL.
[[nodiscard]] bool SerialNumberStands(
    std::u16string_view serial, std::optional<std::u16string_view> indexZero);

} // namespace platform::hid
