#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform::hid::hidraw {

// String 0 of a USB device, its list of language codes, as UTF-16 text: each
// code is one character (0x0409 is U+0409). hidraw has no call for it; it is
// read with a control transfer through the device's usbfs node.
//
// The usbfs node (<deviceFolder>/bus/usb/BBB/DDD) of the usb_device above a HID
// device's sysfs folder, from its busnum and devnum; nullopt for a HID device
// with no USB device above it (uhid, Bluetooth, I2C).
[[nodiscard]] std::optional<std::filesystem::path> UsbfsNode(
    const std::filesystem::path& hidDirectory, const std::filesystem::path& deviceFolder);

// The text of a string descriptor as the device sent it (bLength,
// bDescriptorType 3, then UTF-16LE code units); nullopt when it is no string
// descriptor or shorter than it says. An odd last byte is left out.
[[nodiscard]] std::optional<std::u16string> StringDescriptorText(std::span<const std::uint8_t> descriptor);

// Reads string 0 through the usbfs node; nullopt when the node cannot be opened
// (no such node, no permission) or the device does not answer.
[[nodiscard]] std::optional<std::u16string> ReadLanguageString(const std::filesystem::path& usbfsNode);

// The serial as the program shows it, where the device's string 0 decides:
// empty when string 0 was read and the serial does not stand against it; as
// the device gives it when string 0 cannot be had (`languageString` nullopt),
// since that is so for every device on some systems.
[[nodiscard]] std::string SerialAgainstLanguageString(
    std::string serial, const std::optional<std::u16string>& languageString);

} // namespace platform::hid::hidraw
