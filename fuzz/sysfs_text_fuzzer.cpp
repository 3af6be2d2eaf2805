// The texts of sysfs attributes and uevent files on any bytes: attribute texts
// come out as well-formed UTF-8 without NUL, HID_ID values are read as an
// independent reading of their form would read them, and a HID device's uevent
// file, laid out as the kernel writes it from any name, phys and uniq, gives
// each of them and the HID_ID as they were or not at all.

#include "platform/hid/linux/sysfs_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "sysfs text: %s\n", what);
        std::abort();
    }
}

// Well-formed UTF-8 as Unicode defines it (table 3-7): no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsWellFormedUtf8(std::string_view text)
{
    std::size_t index = 0;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (index < text.size()) {
        const unsigned first = byte(index);
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;
        if (first <= 0x7F)
            length = 1;
        else if (first >= 0xC2 && first <= 0xDF)
            length = 2;
        else if (first == 0xE0)
            length = 3, low = 0xA0;
        else if (first == 0xED)
            length = 3, high = 0x9F;
        else if (first >= 0xE1 && first <= 0xEF)
            length = 3;
        else if (first == 0xF0)
            length = 4, low = 0x90;
        else if (first == 0xF4)
            length = 4, high = 0x8F;
        else if (first >= 0xF1 && first <= 0xF3)
            length = 4;
        else
            return false;
        if (index + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            const unsigned continuation = byte(index + next);
            const unsigned from = next == 1 ? low : 0x80, to = next == 1 ? high : 0xBF;
            if (continuation < from || continuation > to)
                return false;
        }
        index += length;
    }
    return true;
}

// "bus:vendor:product" in hexadecimal, each part one or more digits; vendor
// and product fit 16 bits, the bus 32.
std::optional<platform::hid::hidraw::HidId> OracleHidId(std::string_view value)
{
    std::string_view parts[3];
    for (int part = 0; part < 3; ++part) {
        const auto colon = value.find(':');
        if ((part < 2) != (colon != std::string_view::npos))
            return std::nullopt;
        parts[part] = value.substr(0, colon);
        value = part < 2 ? value.substr(colon + 1) : std::string_view();
    }
    unsigned long long numbers[3] = {};
    for (int part = 0; part < 3; ++part) {
        if (parts[part].empty())
            return std::nullopt;
        for (char c : parts[part]) {
            const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!digit)
                return std::nullopt;
            const unsigned long long nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            numbers[part] = numbers[part] * 16 + nibble;
            if (numbers[part] > 0xFFFFFFFFULL)
                return std::nullopt;
        }
    }
    if (numbers[1] > 0xFFFF || numbers[2] > 0xFFFF)
        return std::nullopt;
    return platform::hid::hidraw::HidId { static_cast<std::uint32_t>(numbers[0]),
        static_cast<std::uint16_t>(numbers[1]), static_cast<std::uint16_t>(numbers[2]) };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace hidraw = platform::hid::hidraw;
    FuzzedDataProvider input(data, size);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string raw = input.ConsumeRemainingBytesAsString();

    const std::string text = hidraw::AttributeText(raw);
    Require(IsWellFormedUtf8(text), "attribute text is not well-formed UTF-8");
    Require(text.find('\0') == std::string::npos, "attribute text holds a NUL");

    (void)hidraw::UeventValue(raw, key);
    (void)hidraw::ParseHidUevent(raw);

    // The kernel's layout: its own lines around the device's texts, which hold any byte but NUL.
    FuzzedDataProvider texts(data, size);
    std::string name = texts.ConsumeRandomLengthString(127);
    std::string phys = texts.ConsumeRandomLengthString(63);
    std::string uniq = texts.ConsumeRandomLengthString(63);
    for (std::string* text : { &name, &phys, &uniq })
        std::erase(*text, '\0');
    const std::string uevent = "DRIVER=hid-generic\nHID_ID=0003:000016C0:000005DF\nHID_NAME=" + name
        + "\nHID_PHYS=" + phys + "\nHID_UNIQ=" + uniq + "\nMODALIAS=hid:b0003g0001v000016C0p000005DF\n";
    const hidraw::HidUevent keys = hidraw::ParseHidUevent(uevent);
    Require(keys.hidId == "0003:000016C0:000005DF", "HID_ID not the kernel's line");
    Require(!keys.name || *keys.name == name, "name taken from a line that is not its own");
    Require(!keys.phys || *keys.phys == phys, "phys taken from a line that is not its own");
    Require(!keys.uniq || *keys.uniq == uniq, "uniq taken from a line that is not its own");
    // Texts without a line that looks like a later key are always read.
    const auto holdsKeyLine = [](const std::string& text) {
        for (const char* marker : { "\nHID_PHYS=", "\nHID_UNIQ=", "\nMODALIAS=" }) {
            if (text.find(marker) != std::string::npos)
                return true;
        }
        return false;
    };
    if (!holdsKeyLine(name) && !holdsKeyLine(phys) && !holdsKeyLine(uniq))
        Require(keys.name && keys.phys && keys.uniq, "plain texts not read");
    if (const auto id = hidraw::UeventValue(raw, "HID_ID")) {
        const auto parsed = hidraw::ParseHidId(*id);
        const auto expected = OracleHidId(*id);
        Require(parsed.has_value() == expected.has_value(), "HID_ID accepted or refused unlike its form");
        if (parsed) {
            Require(parsed->bus == expected->bus && parsed->vendor == expected->vendor
                    && parsed->product == expected->product,
                "HID_ID numbers differ");
        }
    }
    return 0;
}
