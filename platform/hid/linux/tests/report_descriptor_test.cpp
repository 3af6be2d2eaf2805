#include "platform/hid/linux/report_descriptor.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace {

using platform::hid::hidraw::DescriptorFault;
using platform::hid::hidraw::ReportDescriptorSummary;
using platform::hid::hidraw::SummarizeReportDescriptor;
using Bytes = std::vector<std::uint8_t>;

// A boot keyboard (HID 1.11, appendix B.1): an 8-byte input report, a 1-byte LED output report.
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1,
    0x01, // Usage Page (Generic Desktop), Usage (Keyboard), Collection (Application)
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, // modifier keys
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, //   Report Size (1), Report Count (8), Input (Data, Variable)
    0x95, 0x01, 0x75, 0x08, 0x81,
    0x01, //   Report Count (1), Report Size (8), Input (Constant): reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, //   5 LEDs: Output
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01, //   LED padding: Output (Constant)
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81,
    0x00, // 6 key codes
    0xC0, // End Collection
};

// A boot mouse (HID 1.11, appendix B.2): three buttons, 5 bits of padding, X and Y: 3 bytes.
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, // Mouse, Pointer
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, //   buttons 1-3
    0x95, 0x03, 0x75, 0x01, 0x81, 0x02, //   Report Count (3), Report Size (1), Input
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, //   Report Count (1), Report Size (5), Input (Constant)
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, //   X, Y, -127..127
    0x75, 0x08, 0x95, 0x02, 0x81, 0x06, //   Report Size (8), Report Count (2), Input (Relative)
    0xC0, 0xC0, // End Collection, End Collection
};

// Three numbered input reports of 2, 9 and 3 bytes, and a longer feature report that does not count.
const Bytes kNumberedReports = {
    0x06,
    0x00,
    0xFF,
    0x09,
    0x01,
    0xA1,
    0x01, // vendor page, Collection (Application)
    0x75,
    0x08, // Report Size (8)
    0x85,
    0x01,
    0x95,
    0x02,
    0x09,
    0x02,
    0x81,
    0x02, // Report ID (1), Report Count (2), Input
    0x85,
    0x02,
    0x95,
    0x09,
    0x09,
    0x03,
    0x81,
    0x02, // Report ID (2), Report Count (9), Input
    0x85,
    0x03,
    0x95,
    0x01,
    0x09,
    0x04,
    0x81,
    0x02, // Report ID (3), Report Count (1), Input ...
    0x95,
    0x02,
    0x09,
    0x05,
    0x81,
    0x02, //              ... and two more bytes of the same report
    0x85,
    0x04,
    0x96,
    0x00,
    0x01,
    0x09,
    0x06,
    0xB1,
    0x02, // Report ID (4), Report Count (256), Feature
    0xC0,
};

// Push saves Report Size 8 and Count 4; the pushed-over Report Count (60) applies to an output only.
const Bytes kPushPop = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, // Report Size (8), Report Count (4)
    0xA4, 0x95, 0x3C, 0x91, 0x02, 0xB4, // Push, Report Count (60), Output, Pop
    0x81, 0x02, 0xC0, // Input: 4 bytes
};

// A long item (prefix FE, data size 3, tag F0) between the globals and the input.
const Bytes kLongItem = {
    0x06,
    0x00,
    0xFF,
    0x09,
    0x01,
    0xA1,
    0x01,
    0x75,
    0x08,
    0x95,
    0x04,
    0xFE,
    0x03,
    0xF0,
    0x81,
    0x81,
    0x81,
    0x81,
    0x02,
    0xC0,
};

// Report IDs on the feature report only: hidraw gives the input reports without an ID byte.
const Bytes kFeatureOnlyNumbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, // unnumbered 4-byte input
    0x85, 0x05, 0x95, 0x02, 0xB1, 0x02, 0xC0, // Report ID (5), Feature
};

// A report that bits add up to: 3 bits then 6 bits make 2 bytes.
const Bytes kOddBits = { 0x75, 0x03, 0x95, 0x01, 0x81, 0x02, 0x75, 0x06, 0x81, 0x02 };

// Report Size (32 bits of 0xFFFFFFFF) times Report Count (0xFFFFFFFF): far past any report buffer.
const Bytes kHugeReport = { 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02 };

// 16384 bytes exactly (Report Size 8, Report Count 16384) is the largest report there can be ...
const Bytes kLargestReport = { 0x75, 0x08, 0x96, 0x00, 0x40, 0x81, 0x02 };
// ... and one more bit, in a second input item of the same report, is too much.
const Bytes kOneBitTooLong = { 0x75, 0x08, 0x96, 0x00, 0x40, 0x81, 0x02, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02 };

Bytes Repeated(const Bytes& part, int times)
{
    Bytes whole;
    for (int i = 0; i < times; ++i)
        whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

struct WellFormedCase {
    const char* name;
    Bytes descriptor;
    bool numbered;
    std::size_t longestBytes;

    friend void PrintTo(const WellFormedCase& row, std::ostream* out)
    {
        *out << row.name << " (numbered " << ::testing::PrintToString(row.numbered) << ", longestBytes "
             << ::testing::PrintToString(row.longestBytes) << ")";
    }
};

class WellFormedDescriptor : public testing::TestWithParam<WellFormedCase> { };

TEST_P(WellFormedDescriptor, GivesNumberingAndLongestInputReport)
{
    const auto result = SummarizeReportDescriptor(GetParam().descriptor);
    ASSERT_TRUE(std::holds_alternative<ReportDescriptorSummary>(result));
    const auto& summary = std::get<ReportDescriptorSummary>(result);
    EXPECT_EQ(summary.numberedInputReports, GetParam().numbered);
    EXPECT_EQ(summary.longestInputReportBytes, GetParam().longestBytes);
}

INSTANTIATE_TEST_SUITE_P(Table, WellFormedDescriptor,
    testing::Values(
        WellFormedCase { "thermometer", platform::hid::uhid::FourByteVendorDescriptor(), false, 4 },
        WellFormedCase {
            "numbered_thermometer", platform::hid::uhid::NumberedFourByteVendorDescriptor(), true, 4 },
        WellFormedCase { "keyboard", kKeyboard, false, 8 }, WellFormedCase { "mouse", kMouse, false, 3 },
        WellFormedCase { "numbered_reports_of_different_lengths", kNumberedReports, true, 9 },
        WellFormedCase { "push_and_pop", kPushPop, false, 4 },
        WellFormedCase { "long_item_is_skipped", kLongItem, false, 4 },
        WellFormedCase { "report_ids_on_features_only", kFeatureOnlyNumbered, false, 4 },
        WellFormedCase { "bits_round_up_to_bytes", kOddBits, false, 2 },
        WellFormedCase { "empty", {}, false, 0 },
        WellFormedCase { "no_input_report", { 0x75, 0x08, 0x95, 0x04, 0x91, 0x02 }, false, 0 },
        WellFormedCase { "largest_report", kLargestReport, false, 16384 },
        // Every input item adds to its report: 4096 one-byte items make one 4096-byte report.
        WellFormedCase {
            "many_items_of_one_report", Repeated({ 0x75, 0x08, 0x95, 0x01, 0x81, 0x02 }, 4096), false, 4096 },
        WellFormedCase {
            "reserved_item_type_is_ignored", { 0x75, 0x08, 0x95, 0x01, 0x0C, 0x81, 0x02 }, false, 1 }),
    [](const auto& row) { return std::string(row.param.name); });

struct BrokenCase {
    const char* name;
    Bytes descriptor;
    DescriptorFault fault;

    friend void PrintTo(const BrokenCase& row, std::ostream* out) { *out << row.name; }
};

class BrokenDescriptor : public testing::TestWithParam<BrokenCase> { };

TEST_P(BrokenDescriptor, IsRefusedForItsFault)
{
    const auto result = SummarizeReportDescriptor(GetParam().descriptor);
    ASSERT_TRUE(std::holds_alternative<DescriptorFault>(result));
    EXPECT_EQ(std::get<DescriptorFault>(result), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenDescriptor,
    testing::Values(
        // The thermometer cut inside Logical Maximum's two data bytes.
        BrokenCase { "cut_inside_an_item",
            { 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF },
            DescriptorFault::TruncatedItem },
        BrokenCase { "four_byte_item_missing_its_last_byte", { 0x97, 0x01, 0x00, 0x00 },
            DescriptorFault::TruncatedItem },
        BrokenCase { "long_item_without_its_size", { 0xFE }, DescriptorFault::TruncatedItem },
        BrokenCase { "long_item_without_its_tag", { 0xFE, 0x00 }, DescriptorFault::TruncatedItem },
        BrokenCase { "long_item_shorter_than_its_size", { 0xFE, 0x05, 0xF0, 0x01, 0x02 },
            DescriptorFault::TruncatedItem },
        BrokenCase { "pop_without_push", { 0x75, 0x08, 0xB4 }, DescriptorFault::PopWithoutPush },
        BrokenCase { "report_id_zero", { 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02 },
            DescriptorFault::InvalidReportId },
        BrokenCase { "report_id_above_255", { 0x86, 0x00, 0x01 }, DescriptorFault::InvalidReportId },
        BrokenCase { "huge_report", kHugeReport, DescriptorFault::ReportTooLong },
        BrokenCase { "one_bit_too_long", kOneBitTooLong, DescriptorFault::ReportTooLong },
        // 4097 four-byte input items of the same report, each fine alone: 16388 bytes.
        BrokenCase { "too_long_by_many_items", Repeated({ 0x75, 0x08, 0x95, 0x04, 0x81, 0x02 }, 4097),
            DescriptorFault::ReportTooLong }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
