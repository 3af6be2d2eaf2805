#pragma once

#include "reader/reading_output.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reader {

// Where one machine's readings go on the broker: "<prefix>/<host>/...".
struct MqttNames {
    std::string prefix = "zentio-thermo";
    // The machine's name made safe in a topic level: every character outside
    // [A-Za-z0-9_-] turned into '_'.
    std::string host;
};

// The machine's name as a topic level and a Home Assistant object id take it.
[[nodiscard]] std::string SafeTopicLevel(std::string_view name);

// Empty when the prefix can start topics; else why not (wildcards, an empty
// level, a leading or trailing '/').
[[nodiscard]] std::string CheckTopicPrefix(std::string_view prefix);

// "<prefix>/<host>/status": the connection's last will (offline) and its "online".
[[nodiscard]] std::string StatusTopic(const MqttNames& names);
// "<prefix>/<host>/<node>/temperature": the reading as decimal text.
[[nodiscard]] std::string TemperatureTopic(const MqttNames& names, std::string_view node);
// "<prefix>/<host>/<node>/availability": online while the device is read.
[[nodiscard]] std::string AvailabilityTopic(const MqttNames& names, std::string_view node);
// "homeassistant/sensor/<host>_<node>/temperature/config".
[[nodiscard]] std::string DiscoveryTopic(const MqttNames& names, std::string_view node);
// Home Assistant's birth and will topic: its "online" asks for the discovery again.
inline constexpr std::string_view kHomeAssistantStatusTopic = "homeassistant/status";

// The discovery configuration of one thermometer's temperature sensor: a JSON
// object with a device of its own, both availability topics (all must be
// online), the state topic and the sensor's class, unit and state class.
[[nodiscard]] std::string DiscoveryPayload(const MqttNames& names, const DeviceIdentity& device);

// "HOST" or "HOST:PORT" (an IPv6 address in brackets); 1883 by default.
struct BrokerAddress {
    std::string host;
    std::uint16_t port = 1883;
};
[[nodiscard]] std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text, std::string& error);

} // namespace reader
