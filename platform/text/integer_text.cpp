#include "platform/text/integer_text.h"

#include <cstddef>

namespace platform::text {

namespace {

std::optional<unsigned> HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// Hexadecimal digits to a 32-bit pattern; nullopt when there is no digit, a
// non-digit, or a ninth significant digit.
std::optional<std::uint32_t> ParseHexDigits(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
        auto value = HexDigitValue(c);
        if (!value)
            return std::nullopt;
        if (significant > 0 || *value != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        pattern = (pattern << 4) | *value;
    }
    return pattern;
}

// Decimal digits to a magnitude; nullopt when there is no digit, a non-digit,
// or the magnitude passes `limit`.
std::optional<std::uint64_t> ParseDecimalDigits(std::string_view digits, std::uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return magnitude;
}

} // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view text)
{
    std::size_t position = text.find_first_not_of(' ');
    if (position == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(position);

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    std::string_view hexDigits;
    bool hexadecimal = true;
    if (text.starts_with("0x") || text.starts_with("0X"))
        hexDigits = text.substr(2);
    else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X'))
        hexDigits = text.substr(1);
    else
        hexadecimal = false;

    if (hexadecimal) {
        auto pattern = ParseHexDigits(hexDigits);
        if (!pattern)
            return std::nullopt;
        // Negation works on the pattern modulo 2^32, so "-$FFFFFFFF" is 1.
        std::uint32_t result = negative ? 0U - *pattern : *pattern;
        return static_cast<std::int32_t>(result);
    }

    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    auto magnitude = ParseDecimalDigits(text, limit);
    if (!magnitude)
        return std::nullopt;
    auto signedMagnitude = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -signedMagnitude : signedMagnitude);
}

std::int32_t IntegerTextOr(std::string_view text, std::int32_t fallback)
{
    return ParseIntegerText(text).value_or(fallback);
}

} // namespace platform::text
