#pragma once

#include "platform/base/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::hid::hidraw {

// A sysfs attribute is at most one page; nothing the backend reads is longer.
inline constexpr std::size_t kAttributeBytes = 4096;

// Returns up to `maxBytes` bytes of the file, and one more when it is longer, or the error.
Result<std::string> ReadAttribute(const std::filesystem::path& file, std::size_t maxBytes = kAttributeBytes);

// The sysfs entries behind one hidraw node: its HID device and, for a USB
// device, the usb_device above it.
class SysfsDevice {
public:
    // Returns the devices behind <sysfsRoot>/class/hidraw/<nodeName>, or the error
    // when that entry or its HID device is missing.
    static Result<SysfsDevice> Find(const std::filesystem::path& sysfsRoot, const std::string& nodeName);

    // The HID device's sysfs name (0003:16C0:05DF.0003): the kernel numbers each
    // new HID device anew, while node names are reused.
    [[nodiscard]] std::string Identity() const { return m_hidDirectory.filename().string(); }
    [[nodiscard]] const std::filesystem::path& HidDirectory() const { return m_hidDirectory; }
    [[nodiscard]] bool HasUsbParent() const { return m_usbDirectory.has_value(); }
    // The nearest USB interface above the HID device, else the HID device itself.
    [[nodiscard]] const std::filesystem::path& PlaceDirectory() const { return m_placeDirectory; }
    // The usb_device's port path ("1-2.3"): its sysfs name. Empty without a USB parent.
    [[nodiscard]] std::string PortPath() const
    {
        return m_usbDirectory ? m_usbDirectory->filename().string() : std::string();
    }

    // The texts as sysfs gives them now: the usb_device's `product` and `serial`
    // where there is one (a missing file is a USB device without that string),
    // HID_NAME and HID_UNIQ of the uevent file otherwise, as ParseHidUevent reads
    // them; nullopt when the device has gone, the attribute cannot be read or
    // the uevent file allows more than one reading of the text.
    [[nodiscard]] std::optional<std::string> ProductString() const;
    [[nodiscard]] std::optional<std::string> SerialNumberString() const;

private:
    SysfsDevice(std::filesystem::path hidDirectory, std::optional<std::filesystem::path> usbDirectory,
        std::filesystem::path placeDirectory)
        : m_hidDirectory(std::move(hidDirectory))
        , m_usbDirectory(std::move(usbDirectory))
        , m_placeDirectory(std::move(placeDirectory))
    {
    }

    enum class DeviceString { Product, SerialNumber };
    [[nodiscard]] std::optional<std::string> Text(DeviceString text) const;

    std::filesystem::path m_hidDirectory;
    std::optional<std::filesystem::path> m_usbDirectory;
    std::filesystem::path m_placeDirectory;
};

} // namespace platform::hid::hidraw
