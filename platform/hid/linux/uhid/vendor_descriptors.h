#pragma once

#include <cstdint>
#include <vector>

namespace platform::hid::uhid {

// One 4-byte vendor-page input report without report IDs (21 bytes), as thermometers of 16C0:05DF have.
// The virtual thermometer and the tests describe their devices with it.
inline std::vector<std::uint8_t> FourByteVendorDescriptor()
{
    return {
        0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
        0x09, 0x01, // Usage (0x01)
        0xA1, 0x01, // Collection (Application)
        0x09, 0x02, //   Usage (0x02)
        0x15, 0x00, //   Logical Minimum (0)
        0x26, 0xFF, 0x00, //   Logical Maximum (255)
        0x75, 0x08, //   Report Size (8)
        0x95, 0x04, //   Report Count (4)
        0x81, 0x02, //   Input (Data, Variable, Absolute)
        0xC0, // End Collection
    };
}

// The same report under Report ID 1 (23 bytes).
inline std::vector<std::uint8_t> NumberedFourByteVendorDescriptor()
{
    std::vector<std::uint8_t> descriptor = FourByteVendorDescriptor();
    const std::uint8_t reportId[] = { 0x85, 0x01 }; // Report ID (1), first inside the collection
    descriptor.insert(descriptor.begin() + 7, std::begin(reportId), std::end(reportId));
    return descriptor;
}

} // namespace platform::hid::uhid
