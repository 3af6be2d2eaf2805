#include "reader/mqtt_messages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

reader::MqttNames Names(std::string prefix = "zentio-thermo")
{
    return { std::move(prefix), "kitchen-pc" };
}

reader::DeviceIdentity Thermometer()
{
    reader::DeviceIdentity identity;
    identity.device = "/sys/devices/usb1/1-2/1-2:1.0";
    identity.node = "16c0_05df_1-2";
    identity.vendorId = 0x16C0;
    identity.productId = 0x05DF;
    identity.product = "Zentio thermometer";
    return identity;
}

TEST(MqttTopics, NameTheMachineAndTheNode)
{
    const auto names = Names();
    EXPECT_EQ(reader::StatusTopic(names), "zentio-thermo/kitchen-pc/status");
    EXPECT_EQ(reader::TemperatureTopic(names, "16c0_05df_1-2"),
        "zentio-thermo/kitchen-pc/16c0_05df_1-2/temperature");
    EXPECT_EQ(reader::AvailabilityTopic(names, "16c0_05df_1-2"),
        "zentio-thermo/kitchen-pc/16c0_05df_1-2/availability");
    EXPECT_EQ(reader::DiscoveryTopic(names, "16c0_05df_1-2"),
        "homeassistant/sensor/kitchen-pc_16c0_05df_1-2/temperature/config");
    EXPECT_EQ(reader::TemperatureTopic(Names("home/sensors"), "n"), "home/sensors/kitchen-pc/n/temperature");
}

struct LevelRow {
    const char* name;
    std::string text;
    std::string safe;
};

class SafeLevel : public testing::TestWithParam<LevelRow> { };

TEST_P(SafeLevel, KeepsOnlyTopicAndObjectIdCharacters)
{
    EXPECT_EQ(reader::SafeTopicLevel(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(Rows, SafeLevel,
    testing::Values(LevelRow { "Plain", "kitchen-pc_2", "kitchen-pc_2" },
        LevelRow { "DomainName", "pc.example.org", "pc_example_org" },
        LevelRow { "Wildcards", "a+b#c/d", "a_b_c_d" }, LevelRow { "NonAscii", "kühl", "k__hl" },
        LevelRow { "Space", "my pc", "my_pc" }),
    [](const auto& row) { return std::string(row.param.name); });

struct PrefixRow {
    const char* name;
    std::string prefix;
    bool accepted;
};

class TopicPrefix : public testing::TestWithParam<PrefixRow> { };

TEST_P(TopicPrefix, IsAcceptedOrToldWhy)
{
    EXPECT_EQ(reader::CheckTopicPrefix(GetParam().prefix).empty(), GetParam().accepted)
        << reader::CheckTopicPrefix(GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(Rows, TopicPrefix,
    testing::Values(PrefixRow { "Default", "zentio-thermo", true },
        PrefixRow { "TwoLevels", "home/thermo", true }, PrefixRow { "Unicode", "дом", true },
        PrefixRow { "Empty", "", false }, PrefixRow { "Plus", "home/+", false },
        PrefixRow { "Hash", "home/#", false }, PrefixRow { "LeadingSlash", "/home", false },
        PrefixRow { "TrailingSlash", "home/", false }, PrefixRow { "EmptyLevel", "home//thermo", false },
        PrefixRow { "Nul", std::string("ho\0me", 5), false },
        PrefixRow { "InvalidUtf8", std::string("ho\xFFme"), false }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HomeAssistantDiscovery, DescribesOneTemperatureSensorOfItsOwnDevice)
{
    const auto names = Names();
    const auto payload = nlohmann::json::parse(reader::DiscoveryPayload(names, Thermometer()));
    EXPECT_EQ(payload.at("unique_id"), "zentio_thermo_kitchen-pc_16c0_05df_1-2_temperature");
    EXPECT_EQ(payload.at("state_topic"), "zentio-thermo/kitchen-pc/16c0_05df_1-2/temperature");
    EXPECT_EQ(payload.at("device_class"), "temperature");
    EXPECT_EQ(payload.at("unit_of_measurement"), "°C");
    EXPECT_EQ(payload.at("state_class"), "measurement");
    EXPECT_EQ(payload.at("availability_mode"), "all");
    EXPECT_EQ(payload.at("availability"),
        nlohmann::json::parse(R"([{"topic":"zentio-thermo/kitchen-pc/status"},)"
                              R"({"topic":"zentio-thermo/kitchen-pc/16c0_05df_1-2/availability"}])"));
    const auto& device = payload.at("device");
    EXPECT_EQ(device.at("identifiers"), nlohmann::json::array({ "zentio_thermo_kitchen-pc_16c0_05df_1-2" }));
    EXPECT_EQ(device.at("name"), "Zentio thermometer (kitchen-pc)");
    EXPECT_EQ(device.at("model"), "Zentio thermometer (16c0:05df)");
    EXPECT_FALSE(device.contains("manufacturer"));
    EXPECT_FALSE(device.contains("serial_number"));
}

TEST(HomeAssistantDiscovery, TakesTheLabelAndSerialAndMakesTextsValid)
{
    auto thermometer = Thermometer();
    thermometer.label = "Кухня \"north\"";
    thermometer.serial = std::string("S\xFFN");
    thermometer.product = std::string("Bad\xC0name\n");
    const auto payload = nlohmann::json::parse(reader::DiscoveryPayload(Names(), thermometer));
    EXPECT_EQ(payload.at("device").at("name"), "Кухня \"north\"");
    EXPECT_EQ(payload.at("device").at("serial_number"), "S\xEF\xBF\xBDN");
    EXPECT_EQ(payload.at("device").at("model"), "Bad\xEF\xBF\xBDname\n (16c0:05df)");
}

struct BrokerRow {
    const char* name;
    const char* text;
    bool accepted;
    const char* host;
    std::uint16_t port;
};

class BrokerAddressText : public testing::TestWithParam<BrokerRow> { };

TEST_P(BrokerAddressText, IsReadOrRefused)
{
    const auto& row = GetParam();
    std::string error;
    const auto address = reader::ParseBrokerAddress(row.text, error);
    ASSERT_EQ(address.has_value(), row.accepted) << error;
    if (!row.accepted) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(address->host, row.host);
    EXPECT_EQ(address->port, row.port);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrokerAddressText,
    testing::Values(BrokerRow { "NameOnly", "broker.lan", true, "broker.lan", 1883 },
        BrokerRow { "NameAndPort", "broker.lan:8883", true, "broker.lan", 8883 },
        BrokerRow { "Ipv4", "192.168.1.5:1884", true, "192.168.1.5", 1884 },
        BrokerRow { "Ipv6", "[::1]:1885", true, "::1", 1885 },
        BrokerRow { "Ipv6NoPort", "[fe80::1]", true, "fe80::1", 1883 },
        BrokerRow { "Empty", "", false, "", 0 }, BrokerRow { "PortOnly", ":1883", false, "", 0 },
        BrokerRow { "PortZero", "broker:0", false, "", 0 },
        BrokerRow { "PortTooLarge", "broker:70000", false, "", 0 },
        BrokerRow { "PortEmpty", "broker:", false, "", 0 },
        BrokerRow { "Ipv6NoBrackets", "::1", false, "", 0 },
        BrokerRow { "Url", "mqtt://broker", false, "", 0 }, BrokerRow { "Space", "bro ker", false, "", 0 }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
