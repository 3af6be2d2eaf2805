#include "reader/mqtt_messages.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace reader {

namespace {

// Valid UTF-8 for the JSON text: each byte that starts no well-formed sequence becomes U+FFFD.
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto sequence = platform::text::DecodeUtf8Front(text);
        if (sequence.wellFormed)
            out.append(text.substr(0, sequence.length));
        else
            platform::text::AppendUtf8(out, platform::text::kReplacementCharacter);
        text.remove_prefix(sequence.length);
    }
    return out;
}

std::string HexWord(std::uint16_t value)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return text;
}

} // namespace

std::string SafeTopicLevel(std::string_view name)
{
    std::string safe(name);
    std::replace_if(
        safe.begin(), safe.end(),
        [](char c) {
            return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                || c == '-');
        },
        '_');
    return safe;
}

std::string CheckTopicPrefix(std::string_view prefix)
{
    if (prefix.empty())
        return "the MQTT prefix is empty";
    if (prefix.find_first_of("+#") != std::string_view::npos)
        return "the MQTT prefix holds a wildcard (+ or #)";
    if (prefix.find('\0') != std::string_view::npos)
        return "the MQTT prefix holds a NUL character";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "the MQTT prefix has an empty level (a '/' at an end or two together)";
    if (ValidUtf8(prefix) != prefix)
        return "the MQTT prefix is not valid UTF-8";
    return {};
}

std::string StatusTopic(const MqttNames& names)
{
    return names.prefix + "/" + names.host + "/status";
}

std::string TemperatureTopic(const MqttNames& names, std::string_view node)
{
    return names.prefix + "/" + names.host + "/" + std::string(node) + "/temperature";
}

std::string AvailabilityTopic(const MqttNames& names, std::string_view node)
{
    return names.prefix + "/" + names.host + "/" + std::string(node) + "/availability";
}

std::string DiscoveryTopic(const MqttNames& names, std::string_view node)
{
    return "homeassistant/sensor/" + names.host + "_" + std::string(node) + "/temperature/config";
}

std::string DiscoveryPayload(const MqttNames& names, const DeviceIdentity& device)
{
    const auto id = "zentio_thermo_" + names.host + "_" + device.node;
    const auto product = ValidUtf8(device.product.empty() ? std::string("USB thermometer") : device.product);
    const auto deviceName
        = device.label.empty() ? product + " (" + names.host + ")" : ValidUtf8(device.label);
    nlohmann::json deviceObject = {
        { "identifiers", { id } },
        { "name", deviceName },
        // The USB ids stand in for the manufacturer, whose name the device identity does not carry.
        { "model", product + " (" + HexWord(device.vendorId) + ":" + HexWord(device.productId) + ")" },
    };
    if (!device.serial.empty())
        deviceObject["serial_number"] = ValidUtf8(device.serial);
    const nlohmann::json payload = {
        { "name", "Temperature" },
        { "unique_id", id + "_temperature" },
        { "object_id", id + "_temperature" },
        { "state_topic", TemperatureTopic(names, device.node) },
        { "device_class", "temperature" },
        { "unit_of_measurement", "°C" },
        { "state_class", "measurement" },
        { "availability",
            {
                { { "topic", StatusTopic(names) } },
                { { "topic", AvailabilityTopic(names, device.node) } },
            } },
        { "availability_mode", "all" },
        { "device", deviceObject },
    };
    return payload.dump();
}

std::optional<BrokerAddress> ParseBrokerAddress(std::string_view text, std::string& error)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    BrokerAddress address;
    std::string_view portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close == 1) {
            error = quoted + ": an IPv6 address is written in brackets, as [::1]:1883";
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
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
        const auto colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
            error = quoted + ": an IPv6 address is written in brackets, as [::1]:1883";
            return std::nullopt;
        }
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
    }
    const bool hostOk
        = !address.host.empty() && std::all_of(address.host.begin(), address.host.end(), [](char c) {
              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                  || c == '-' || c == ':' || c == '_';
          });
    if (!hostOk) {
        error = quoted + ": expected a broker's host name or address, as broker.lan or broker.lan:1883";
        return std::nullopt;
    }
    if (hasPort) {
        unsigned value = 0;
        const bool digits = !portText.empty() && portText.size() <= 5
            && std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits)
            for (const char c : portText)
                value = value * 10 + static_cast<unsigned>(c - '0');
        if (!digits || value == 0 || value > 65535) {
            error = quoted + ": the port is a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

} // namespace reader
