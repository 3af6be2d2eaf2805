// The report descriptor parser on any bytes: it ends, with a summary or a
// fault, and a summary never promises a report longer than the kernel's buffer.

#include "platform/hid/linux/report_descriptor.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace hidraw = platform::hid::hidraw;
    const auto outcome = hidraw::SummarizeReportDescriptor(std::span(data, size));
    if (const auto* summary = std::get_if<hidraw::ReportDescriptorSummary>(&outcome)) {
        if (summary->longestInputReportBytes > hidraw::kLargestReportBytes)
            std::abort();
    }
    return 0;
}
