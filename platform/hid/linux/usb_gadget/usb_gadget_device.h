#pragma once

#include "platform/base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform::hid::usb_gadget {

// A USB HID device as the host is to see it: its ids, its strings (English,
// language 0x0409) and the one HID function's report descriptor. An empty
// string is left out of the device (its index is 0).
struct UsbGadgetDescription {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0x0100;
    std::string manufacturer;
    std::string productString;
    std::string serialNumber;
    std::vector<std::uint8_t> reportDescriptor;
    std::uint16_t reportLength = 0; // bytes of the longest input report, a report ID included
};

// Whether this kernel can make gadgets: configfs with usb_gadget (libcomposite,
// usb_f_hid) and a free UDC, such as dummy_hcd's.
[[nodiscard]] bool UsbGadgetsAvailable(const std::filesystem::path& configfs = "/sys/kernel/config");

// A HID gadget bound to a UDC: on dummy_hcd the same kernel's host side
// enumerates it as a USB device, usbhid binds it and gives it a hidraw node.
// It lives until Unplug() or the destructor, which also removes its configfs tree.
class UsbGadgetDevice {
public:
    // Makes the gadget in configfs and binds it to the first free UDC. The host
    // side enumerates the device shortly after this returns.
    static Result<UsbGadgetDevice> Create(const UsbGadgetDescription& description,
        const std::filesystem::path& configfs = "/sys/kernel/config");

    UsbGadgetDevice(UsbGadgetDevice&& other) noexcept;
    UsbGadgetDevice& operator=(UsbGadgetDevice&& other) noexcept;
    UsbGadgetDevice(const UsbGadgetDevice&) = delete;
    UsbGadgetDevice& operator=(const UsbGadgetDevice&) = delete;
    ~UsbGadgetDevice();

    // Queues one input report (the report-ID byte first for numbered reports) on
    // the gadget's /dev/hidgN; the host takes it at its next poll of the
    // interrupt endpoint. Waits up to `wait` for the node and for room in the queue.
    Status SendInput(std::span<const std::uint8_t> report,
        std::chrono::milliseconds wait = std::chrono::milliseconds(30000));

    // Unbinds the gadget from its UDC: the host sees the device unplugged. Later calls do nothing.
    Status Unplug();

    // The gadget's configfs folder.
    [[nodiscard]] const std::filesystem::path& Folder() const { return m_folder; }

private:
    explicit UsbGadgetDevice(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    void RemoveTree();

    std::filesystem::path m_folder;
    int m_hidg = -1;
    bool m_bound = false;
};

} // namespace platform::hid::usb_gadget
