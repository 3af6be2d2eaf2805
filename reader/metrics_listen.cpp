#include "reader/metrics_listen.h"

#include <algorithm>

namespace reader {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Four decimal parts of at most three digits, each up to 255.
bool IsIpv4Literal(std::string_view text)
{
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && IsDigit(text[digits])) {
            value = value * 10 + (text[digits] - '0');
            ++digits;
            if (digits > 3)
                return false;
        }
        if (digits == 0 || value > 255)
            return false;
        ++parts;
        text.remove_prefix(digits);
        if (text.empty())
            return parts == 4;
        if (text.front() != '.' || parts == 4)
            return false;
        text.remove_prefix(1);
    }
}

// The characters an IPv6 literal is made of (an embedded IPv4 part
// included); the socket's own parser decides the rest.
bool MayBeIpv6Literal(std::string_view text)
{
    return !text.empty() && text.find(':') != std::string_view::npos
        && std::all_of(text.begin(), text.end(), [](char c) {
               return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
           });
}

std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    ListenAddress address;
    std::string_view portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            error = quoted + ": an IPv6 address is written in brackets, as [::1]:PORT";
            return std::nullopt;
        }
        const auto host = text.substr(1, close - 1);
        if (!MayBeIpv6Literal(host)) {
            error = quoted + ": not an IPv6 address in the brackets";
            return std::nullopt;
        }
        address.host = std::string(host);
        address.ipv6 = true;
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = quoted + ": expected ':' and a port after the brackets";
                return std::nullopt;
            }
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = text.rfind(':');
        const auto host = colon == std::string_view::npos ? text : text.substr(0, colon);
        if (host.find(':') != std::string_view::npos) {
            error = quoted + ": an IPv6 address is written in brackets, as [::1]:PORT";
            return std::nullopt;
        }
        if (!IsIpv4Literal(host)) {
            error = quoted
                + ": expected a numeric address and port, as 127.0.0.1:PORT, 0.0.0.0:PORT or [::1]:PORT";
            return std::nullopt;
        }
        address.host = std::string(host);
        if (colon != std::string_view::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
    }
    if (hasPort) {
        const auto port = ParsePort(portText);
        if (!port) {
            error = quoted + ": the port is a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = *port;
    }
    return address;
}

std::string DescribeListenAddress(const ListenAddress& address)
{
    const auto port = std::to_string(address.port);
    return address.ipv6 ? "[" + address.host + "]:" + port : address.host + ":" + port;
}

} // namespace reader
