// The integer text rule against an oracle written from the rule's own words:
// a regular expression for the shape of an accepted text, then the value
// worked out on the digits as text, with no shared code.

#include "platform/text/integer_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

namespace {

std::string WithoutLeadingZeros(const std::string& digits)
{
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// Blanks, at most one sign, then "$", "x", "X", "0x" or "0X" with hexadecimal
// digits, or decimal digits, and nothing after them.
std::optional<std::int32_t> OracleValue(const std::string& text)
{
    static const std::regex kShape(R"(^ *([+-]?)(?:(?:\$|x|X|0x|0X)([0-9A-Fa-f]+)|([0-9]+))$)");
    std::smatch match;
    if (!std::regex_match(text, match, kShape))
        return std::nullopt;
    const bool negative = match[1] == "-";
    if (match[2].matched) {
        // At most 8 significant digits, a 32-bit two's-complement pattern; a
        // minus sign negates it modulo 2^32.
        const std::string significant = WithoutLeadingZeros(match[2]);
        if (significant.size() > 8)
            return std::nullopt;
        std::uint32_t pattern
            = significant.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(significant, nullptr, 16));
        if (negative)
            pattern = ~pattern + 1;
        std::int32_t value;
        static_assert(sizeof value == sizeof pattern);
        std::memcpy(&value, &pattern, sizeof value);
        return value;
    }
    // Decimal: the value must lie from -2147483648 to 2147483647.
    const std::string significant = WithoutLeadingZeros(match[3]);
    if (significant.size() > 10)
        return std::nullopt;
    long long magnitude = significant.empty() ? 0 : std::stoll(significant);
    long long value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::text::ParseIntegerText(text);
    // The regular expression engine recurses per character; past this length
    // only the parser runs (it must still not crash).
    if (size > 512)
        return 0;
    const auto expected = OracleValue(text);
    if (parsed != expected) {
        std::fprintf(stderr, "text \"%s\": parser %s %d, oracle %s %d\n", text.c_str(),
            parsed ? "gives" : "refuses", parsed.value_or(0), expected ? "gives" : "refuses",
            expected.value_or(0));
        std::abort();
    }
    if (platform::text::IntegerTextOr(text, 12345) != expected.value_or(12345))
        std::abort();
    return 0;
}
