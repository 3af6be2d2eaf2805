#include "reader/node_name.h"

namespace reader {

namespace {

bool SafeInNames(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '_' || character == '-';
}

} // namespace

std::string HexId(std::uint16_t id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(4, '0');
    for (int place = 3; place >= 0; --place) {
        text[static_cast<std::size_t>(place)] = kDigits[id & 0xF];
        id = static_cast<std::uint16_t>(id >> 4);
    }
    return text;
}

std::string NodeName(std::uint16_t vendorId, std::uint16_t productId, std::string_view serial,
    std::string_view portPath, std::string_view fallback)
{
    const std::string_view place = !serial.empty() ? serial : !portPath.empty() ? portPath : fallback;
    std::string name = HexId(vendorId) + "_" + HexId(productId) + "_";
    for (const char character : place)
        name.push_back(SafeInNames(character) ? character : '_');
    return name;
}

} // namespace reader
