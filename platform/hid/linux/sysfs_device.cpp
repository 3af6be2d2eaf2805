#include "platform/hid/linux/sysfs_device.h"

#include "platform/base/linux/file_descriptor.h"
#include "platform/hid/linux/sysfs_text.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace platform::hid::hidraw {

namespace fs = std::filesystem;

namespace {

SystemError FromErrorCode(std::string call, const std::error_code& error)
{
    return { std::move(call), error.value() };
}

// Whether `directory` is of the usb subsystem with the devtype given
// ("usb_device" for a device, not one of its interfaces: the same test as
// libudev's parent lookup with subsystem "usb" and that devtype).
bool IsUsb(const fs::path& directory, std::string_view devtype)
{
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(directory / "subsystem", error);
    if (error || subsystem.filename() != "usb")
        return false;
    const Result<std::string> uevent = ReadAttribute(directory / "uevent");
    return uevent && UeventValue(uevent.Value(), "DEVTYPE") == devtype;
}

// Returns the nearest directory of the usb devtype above the HID device, stopping at the sysfs root.
std::optional<fs::path> UsbAbove(
    const fs::path& sysfsRoot, const fs::path& hidDirectory, std::string_view devtype)
{
    for (fs::path directory = hidDirectory.parent_path();
         directory != sysfsRoot && directory.has_relative_path() && directory != directory.parent_path();
         directory = directory.parent_path()) {
        if (IsUsb(directory, devtype))
            return directory;
    }
    return std::nullopt;
}

} // namespace

Result<std::string> ReadAttribute(const fs::path& file, std::size_t maxBytes)
{
    const linux_system::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.Valid())
        return SystemError::FromErrno("open " + file.string());
    std::string content(maxBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t count = ::read(descriptor.Get(), content.data() + filled, content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return SystemError::FromErrno("read " + file.string());
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return content;
}

Result<SysfsDevice> SysfsDevice::Find(const fs::path& sysfsRoot, const std::string& nodeName)
{
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return FromErrorCode("realpath " + sysfsRoot.string(), error);
    const fs::path link = root / "class" / "hidraw" / nodeName / "device";
    fs::path hidDirectory = fs::canonical(link, error);
    if (error)
        return FromErrorCode("realpath " + link.string(), error);
    std::optional<fs::path> usbDirectory = UsbAbove(root, hidDirectory, "usb_device");
    fs::path placeDirectory = UsbAbove(root, hidDirectory, "usb_interface").value_or(hidDirectory);
    return SysfsDevice(std::move(hidDirectory), std::move(usbDirectory), std::move(placeDirectory));
}

std::optional<std::string> SysfsDevice::ProductString() const
{
    return Text(DeviceString::Product);
}

std::optional<std::string> SysfsDevice::SerialNumberString() const
{
    return Text(DeviceString::SerialNumber);
}

std::optional<std::string> SysfsDevice::Text(DeviceString text) const
{
    // The HID device's own uevent is read in both cases: it is what tells that the device is still there.
    const Result<std::string> uevent = ReadAttribute(m_hidDirectory / "uevent");
    if (!uevent)
        return std::nullopt;
    if (!m_usbDirectory) {
        // A longer file than any the kernel writes has not been read whole: its texts are not known.
        if (uevent.Value().size() > kAttributeBytes)
            return std::nullopt;
        const HidUevent keys = ParseHidUevent(uevent.Value());
        const std::optional<std::string_view> value = text == DeviceString::Product ? keys.name : keys.uniq;
        return value ? std::optional<std::string>(DeviceStringText(*value)) : std::nullopt;
    }
    const Result<std::string> attribute
        = ReadAttribute(*m_usbDirectory / (text == DeviceString::Product ? "product" : "serial"));
    if (!attribute)
        return attribute.Error().code == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    return AttributeText(attribute.Value().substr(0, kAttributeBytes));
}

} // namespace platform::hid::hidraw
