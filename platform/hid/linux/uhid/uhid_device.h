#pragma once

#include "platform/base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform::hid::uhid {

// A HID device as the kernel is to see it.
struct UhidDescription {
    std::string name;
    std::string phys;
    std::string uniq;
    std::uint16_t bus = 0x03; // BUS_USB
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::vector<std::uint8_t> reportDescriptor;
};

// A kernel HID device made through /dev/uhid; it lives until Destroy() or the
// destructor. The kernel then gives it a hidraw node like any other HID device.
class UhidDevice {
public:
    // Opens `uhidNode` and asks the kernel to make the device. The device appears
    // shortly after this returns: the kernel adds it from a worker.
    static Result<UhidDevice> Create(
        const UhidDescription& description, const std::filesystem::path& uhidNode = "/dev/uhid");

    UhidDevice(UhidDevice&& other) noexcept;
    UhidDevice& operator=(UhidDevice&& other) noexcept;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;
    ~UhidDevice();

    // Sends one input report, the report-ID byte first for a device that numbers its reports.
    Status SendInput(std::span<const std::uint8_t> report);

    // Answers what the kernel has queued for the device: requests for a report are
    // refused with EIO so that whoever asked need not wait for the kernel's
    // timeout; the other events need no answer. Returns at once when nothing waits.
    Status AnswerPendingEvents();

    // Destroys the device; returns once the kernel has removed it. Later calls do nothing.
    Status Destroy();

    // Readable when the kernel has queued events for AnswerPendingEvents().
    [[nodiscard]] int EventDescriptor() const { return m_descriptor; }

private:
    explicit UhidDevice(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};

} // namespace platform::hid::uhid
