#include "platform/hid/linux/report_descriptor.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace platform::hid::hidraw {

namespace {

// Item types, bits 2-3 of a short item's prefix.
constexpr std::uint8_t kMainItem = 0;
constexpr std::uint8_t kGlobalItem = 1;

// Main item tags, bits 4-7 of the prefix.
constexpr std::uint8_t kInputTag = 0x8;

// Global item tags.
constexpr std::uint8_t kReportSizeTag = 0x7;
constexpr std::uint8_t kReportIdTag = 0x8;
constexpr std::uint8_t kReportCountTag = 0x9;
constexpr std::uint8_t kPushTag = 0xA;
constexpr std::uint8_t kPopTag = 0xB;

// The prefix of a long item: it is followed by its data size and its tag.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

constexpr std::uint64_t kLargestReportBits = kLargestReportBytes * 8;

// The global items that shape a report; Push and Pop save and restore them together.
struct GlobalState {
    std::uint32_t reportSizeBits = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

struct ShortItem {
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::uint32_t data = 0; // little-endian, unsigned
};

// Returns the short item at `at` and moves `at` past it; nullopt when its data runs past the end.
std::optional<ShortItem> ReadShortItem(std::span<const std::uint8_t> descriptor, std::size_t& at)
{
    const std::uint8_t prefix = descriptor[at];
    constexpr std::size_t kDataSizes[] = { 0, 1, 2, 4 };
    const std::size_t dataSize = kDataSizes[prefix & 0x3];
    if (descriptor.size() - at - 1 < dataSize)
        return std::nullopt;
    ShortItem item { static_cast<std::uint8_t>((prefix >> 2) & 0x3), static_cast<std::uint8_t>(prefix >> 4),
        0 };
    for (std::size_t i = 0; i < dataSize; ++i)
        item.data |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    at += 1 + dataSize;
    return item;
}

// Moves `at` past the long item there; returns false when it runs past the end.
bool SkipLongItem(std::span<const std::uint8_t> descriptor, std::size_t& at)
{
    if (descriptor.size() - at < 3)
        return false;
    const std::size_t dataSize = descriptor[at + 1];
    if (descriptor.size() - at - 3 < dataSize)
        return false;
    at += 3 + dataSize;
    return true;
}

} // namespace

std::variant<ReportDescriptorSummary, DescriptorFault> SummarizeReportDescriptor(
    std::span<const std::uint8_t> descriptor)
{
    GlobalState global;
    std::vector<GlobalState> pushed;
    std::map<std::uint32_t, std::uint64_t> inputBitsById;

    std::size_t at = 0;
    while (at < descriptor.size()) {
        if (descriptor[at] == kLongItemPrefix) {
            if (!SkipLongItem(descriptor, at))
                return DescriptorFault::TruncatedItem;
            continue;
        }
        const std::optional<ShortItem> item = ReadShortItem(descriptor, at);
        if (!item)
            return DescriptorFault::TruncatedItem;

        if (item->type == kGlobalItem) {
            switch (item->tag) {
            case kReportSizeTag:
                global.reportSizeBits = item->data;
                break;
            case kReportCountTag:
                global.reportCount = item->data;
                break;
            case kReportIdTag:
                if (item->data == 0 || item->data > 255)
                    return DescriptorFault::InvalidReportId;
                global.reportId = item->data;
                break;
            case kPushTag:
                pushed.push_back(global);
                break;
            case kPopTag:
                if (pushed.empty())
                    return DescriptorFault::PopWithoutPush;
                global = pushed.back();
                pushed.pop_back();
                break;
            default:
                break;
            }
        } else if (item->type == kMainItem && item->tag == kInputTag) {
            // Both factors are below 2^32, so the product fits in 64 bits; the sum is
            // checked against the limit before it could grow past it.
            const std::uint64_t bits = std::uint64_t { global.reportSizeBits } * global.reportCount;
            std::uint64_t& reportBits = inputBitsById[global.reportId];
            if (bits > kLargestReportBits - reportBits)
                return DescriptorFault::ReportTooLong;
            reportBits += bits;
        }
        // Local items and the other main items do not change the length or numbering of input reports.
    }

    ReportDescriptorSummary summary;
    for (const auto& [reportId, bits] : inputBitsById) {
        if (reportId != 0)
            summary.numberedInputReports = true;
        summary.longestInputReportBytes
            = std::max(summary.longestInputReportBytes, static_cast<std::size_t>((bits + 7) / 8));
    }
    return summary;
}

} // namespace platform::hid::hidraw
