// Report decoding: the first four input bytes are the correction, the rest the
// data bytes of a report. The hex text and the reading are checked against
// references computed another way.

#include "thermo/report_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "report decoding: %s\n", what);
        std::abort();
    }
}

bool IsUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size < 4 || size - 4 > 65535)
        return 0;
    std::int32_t correction;
    std::memcpy(&correction, input, sizeof correction);
    const std::span<const std::uint8_t> data(input + 4, size - 4);

    const std::string hex = thermo::ReportHexText(data);
    Require(hex.size() == 3 * data.size(), "hex text is not 3 characters a byte");
    for (std::size_t index = 0; index < data.size(); ++index) {
        const char* triple = hex.data() + 3 * index;
        Require(IsUpperHexDigit(triple[0]) && IsUpperHexDigit(triple[1]), "not two upper-case hex digits");
        Require(triple[2] == ' ', "no space after a byte");
        char digits[3] = { triple[0], triple[1], '\0' };
        Require(std::strtoul(digits, nullptr, 16) == data[index], "hex digits do not give the byte back");
    }

    // Reference: the data padded with zeros to four bytes, little-endian by position.
    std::uint8_t padded[4] = {};
    std::memcpy(padded, data.data(), data.size() < 4 ? data.size() : 4);
    const std::uint64_t kelvins
        = padded[0] + 256ULL * padded[1] + 65536ULL * padded[2] + 16777216ULL * padded[3];
    Require(thermo::ReportKelvins(data) == kelvins, "kelvins differ from the reference");

    const std::int64_t celsius = thermo::ReadingCelsius(thermo::ReportKelvins(data), correction);
    Require(celsius == static_cast<std::int64_t>(kelvins) - 273 + static_cast<std::int64_t>(correction),
        "reading differs from kelvins - 273 + correction");
    char expectedText[40];
    std::snprintf(expectedText, sizeof expectedText,
        "%" PRId64 " \xC2\xB0"
        "C",
        celsius);
    Require(thermo::ReadingText(celsius) == expectedText, "reading text differs from the decimal form");
    return 0;
}
