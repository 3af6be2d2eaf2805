#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reader {

// The port /metrics is served on when --listen names an address alone: past
// the Prometheus project's allocations of default exporter ports, which are
// handed out one after another from 9100 and had reached the 10060s.
inline constexpr std::uint16_t kDefaultMetricsPort = 10940;

// Where the /metrics server listens.
struct ListenAddress {
    // A numeric address without brackets: "127.0.0.1", "0.0.0.0", "::1".
    std::string host;
    std::uint16_t port = kDefaultMetricsPort;
    bool ipv6 = false;
};

// Reads "A.B.C.D:PORT" or "[IPV6]:PORT" (the port may be left off: the
// default). Only numeric addresses: a listening socket is bound to one
// address, and a name could stand for several. Empty, with `error` saying
// what is wrong, for anything else.
[[nodiscard]] std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// "127.0.0.1:10940", "[::1]:10940": the address as users write it.
[[nodiscard]] std::string DescribeListenAddress(const ListenAddress& address);

} // namespace reader
