#include "platform/hid/linux/usb_language_string.h"

#include "platform/hid/device_text.h"
#include "platform/hid/linux/sysfs_device.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::hid::hidraw {

namespace fs = std::filesystem;

namespace {

// A decimal sysfs attribute (busnum, devnum), nullopt when missing or malformed.
std::optional<unsigned> ReadNumber(const fs::path& file)
{
    const Result<std::string> text = ReadAttribute(file, 32);
    if (!text)
        return std::nullopt;
    std::string_view digits = text.Value();
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
        digits.remove_suffix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

// A bounded wait for a device that does not answer: the kernel's own limit for a control transfer.
constexpr unsigned kTransferMilliseconds = 5000;

} // namespace

std::optional<fs::path> UsbfsNode(const fs::path& hidDirectory, const fs::path& deviceFolder)
{
    std::error_code error;
    fs::path folder = fs::canonical(hidDirectory, error);
    if (error)
        return std::nullopt;
    // hidraw → HID device → USB interface → usb_device: the first folder up
    // with both numbers is the device (an interface has neither).
    for (; folder.has_relative_path(); folder = folder.parent_path()) {
        if (!fs::exists(folder / "busnum", error) || !fs::exists(folder / "devnum", error))
            continue;
        const auto bus = ReadNumber(folder / "busnum");
        const auto device = ReadNumber(folder / "devnum");
        if (!bus || !device || *bus > 999 || *device > 999)
            return std::nullopt;
        char name[16];
        std::snprintf(name, sizeof name, "%03u/%03u", *bus, *device);
        return deviceFolder / "bus" / "usb" / name;
    }
    return std::nullopt;
}

std::optional<std::u16string> StringDescriptorText(std::span<const std::uint8_t> descriptor)
{
    if (descriptor.size() < 2 || descriptor[1] != USB_DT_STRING || descriptor[0] < 2
        || descriptor[0] > descriptor.size())
        return std::nullopt;
    std::u16string text;
    for (std::size_t at = 2; at + 1 < descriptor[0]; at += 2)
        text.push_back(static_cast<char16_t>(descriptor[at] | (descriptor[at + 1] << 8)));
    return text;
}

std::optional<std::u16string> ReadLanguageString(const fs::path& usbfsNode)
{
    const int node = ::open(usbfsNode.c_str(), O_RDWR | O_CLOEXEC);
    if (node < 0)
        return std::nullopt;
    std::uint8_t answer[255] = {};
    usbdevfs_ctrltransfer transfer {};
    transfer.bRequestType = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE;
    transfer.bRequest = USB_REQ_GET_DESCRIPTOR;
    transfer.wValue = USB_DT_STRING << 8; // index 0
    transfer.wIndex = 0;
    transfer.wLength = sizeof answer;
    transfer.timeout = kTransferMilliseconds;
    transfer.data = answer;
    int received = 0;
    do
        received = ::ioctl(node, USBDEVFS_CONTROL, &transfer);
    while (received < 0 && errno == EINTR);
    ::close(node);
    if (received < 0)
        return std::nullopt;
    return StringDescriptorText(std::span(answer, static_cast<std::size_t>(received)));
}

std::string SerialAgainstLanguageString(
    std::string serial, const std::optional<std::u16string>& languageString)
{
    if (serial.empty() || !languageString)
        return serial;
    return SerialNumberStands(DeviceText(serial), *languageString) ? serial : std::string();
}

} // namespace platform::hid::hidraw
