#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace platform::hid::hidraw {

// What the reading of a device's input reports needs to know of its report descriptor.
struct ReportDescriptorSummary {
    // Whether any input report is declared under a Report ID. hidraw then gives
    // the ID as the first byte of every input report, and no ID byte otherwise.
    bool numberedInputReports = false;
    // Bytes of the longest input report, without the report-ID byte; 0 when the
    // descriptor declares no input report.
    std::size_t longestInputReportBytes = 0;
};

// Why a report descriptor was refused. The kernel refuses each of these too, so a
// device with such a descriptor never gets a hidraw node of its own.
enum class DescriptorFault {
    TruncatedItem, // an item's data runs past the end of the descriptor
    PopWithoutPush, // a Pop item finds no state saved by a Push
    InvalidReportId, // a Report ID outside 1..255
    ReportTooLong, // an input report longer than the kernel's largest report buffer
};

// The kernel's largest report buffer (HID_MAX_BUFFER_SIZE); no report can be longer.
inline constexpr std::size_t kLargestReportBytes = 16384;

// Returns the summary of a well-formed descriptor, or the first fault met in it.
// Long items are skipped; an empty descriptor declares no input report.
std::variant<ReportDescriptorSummary, DescriptorFault> SummarizeReportDescriptor(
    std::span<const std::uint8_t> descriptor);

} // namespace platform::hid::hidraw
