#include "export_test_support.h"
#include "packaging/tests/child_process.h"
#include "platform/base/linux/testing/loopback_port.h"
#include "reader/metrics_server.h"
#include "reader/mqtt_publisher.h"
#include "reader/prometheus_exposition.h"
#include "reader/textfile_output.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using packaging::testing::ChildProcess;
using packaging::testing::Launch;
using packaging::testing::RunCommand;
using packaging::testing::ToolAvailable;
using packaging::testing::ToolEnvironment;
using platform::linux_system::testing::FreeLoopbackPort;
using reader::testing::MqttRecorder;
using reader::testing::ReadWhole;
using reader::testing::TemporaryFolder;
using reader::testing::WaitForListener;
using reader::testing::WriteFile;

constexpr auto kServerStart = 60s;
constexpr auto kDelivery = 30s;

#define REQUIRE_TOOL(name)                                                                                   \
    do {                                                                                                     \
        if (!ToolAvailable((name)))                                                                          \
            GTEST_SKIP() << (name) << " is not installed (Debian package: " << PackageOf((name)) << ")";     \
    } while (false)

const char* PackageOf(const std::string& tool)
{
    if (tool == "prometheus" || tool == "promtool")
        return "prometheus";
    if (tool == "prometheus-node-exporter")
        return "prometheus-node-exporter";
    if (tool == "mosquitto" || tool == "mosquitto_passwd")
        return "mosquitto";
    return "?";
}

Launch ToolLaunch(std::vector<std::string> arguments)
{
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.environment = ToolEnvironment();
    return launch;
}

reader::DeviceIdentity Thermometer(std::string node = "16c0_05df_1-2")
{
    reader::DeviceIdentity identity;
    identity.device = "/sys/devices/usb1/" + node;
    identity.node = std::move(node);
    identity.vendorId = 0x16C0;
    identity.productId = 0x05DF;
    identity.product = "Zentio thermometer";
    return identity;
}

// A product text that would break an exposition written carelessly.
reader::DeviceIdentity HostileThermometer()
{
    auto identity = Thermometer("16c0_05df_hostile");
    identity.product = std::string("Quote\" back\\slash\nnew line \xFF\xC0 end");
    identity.serial = "S\"1";
    identity.label = "Kitchen";
    return identity;
}

reader::Reading ReadingOf(std::uint32_t kelvins, std::int32_t correction = 0)
{
    reader::Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.kelvins = kelvins;
    reading.correction = correction;
    reading.celsius = static_cast<std::int64_t>(kelvins) - 273 + correction;
    return reading;
}

std::optional<std::string> HttpGet(std::uint16_t port, const std::string& path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5s);
    client.set_read_timeout(10s);
    const auto response = client.Get(path);
    if (!response || response->status != 200)
        return std::nullopt;
    return response->body;
}

// GETs the path again, 100 ms apart, until the body holds `wanted`; the last body.
std::string HttpGetUntil(
    std::uint16_t port, const std::string& path, const std::string& wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string body;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto got = HttpGet(port, path)) {
            body = std::move(*got);
            if (body.find(wanted) != std::string::npos)
                return body;
        }
        ::poll(nullptr, 0, 100);
    }
    return body;
}

std::optional<ChildProcess> StartServer(
    const std::vector<std::string>& arguments, std::uint16_t port, std::string& error)
{
    auto started = ChildProcess::Start(ToolLaunch(arguments));
    if (!started) {
        error = started.Error().Describe();
        return std::nullopt;
    }
    auto child = std::move(started).Value();
    if (!WaitForListener(port, kServerStart)) {
        error
            = arguments.front() + " did not listen on port " + std::to_string(port) + ":\n" + child.Output();
        return std::nullopt;
    }
    return child;
}

// --- Prometheus.

TEST(PromtoolCheckMetrics, AcceptsTheExpositionWithHostileTexts)
{
    REQUIRE_TOOL("promtool");
    const TemporaryFolder folder;
    reader::MetricsSnapshot snapshot;
    snapshot.DeviceArrived(Thermometer("16c0_05df_quiet"));
    snapshot.Report(Thermometer(), ReadingOf(295, 2));
    snapshot.Report(HostileThermometer(), ReadingOf(250, -3));
    const auto path = folder.Path() / "exposition.txt";
    WriteFile(path, reader::FormatExposition(snapshot));
    const auto outcome = RunCommand(
        ToolLaunch({ "/bin/sh", "-c", "exec promtool check metrics < \"$0\"", path.string() }), kServerStart);
    // It parses (status 1 would be a parse error); the one finding of the linter (status 3) is
    // the raw value's name, zentio_thermo_kelvins, which its unit rule would have in the singular.
    EXPECT_TRUE(outcome.exitStatus == 0 || outcome.exitStatus == 3) << outcome.output << "\n"
                                                                    << ReadWhole(path);
    EXPECT_TRUE(outcome.output.empty()
        || outcome.output == "zentio_thermo_kelvins use base unit \"kelvin\" instead of \"kelvins\"\n")
        << outcome.output;
}

TEST(Prometheus, ScrapesListenAndItsQueryApiReturnsTheReading)
{
    REQUIRE_TOOL("prometheus");
    const TemporaryFolder folder;
    std::string error;
    auto server = reader::MetricsServer::Start({ "127.0.0.1", FreeLoopbackPort(), false }, error);
    ASSERT_TRUE(server) << error;
    server->Report(Thermometer(), ReadingOf(296, 1));
    server->Report(HostileThermometer(), ReadingOf(263));

    const auto prometheusPort = FreeLoopbackPort();
    WriteFile(folder.Path() / "prometheus.yml",
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
        "scrape_configs:\n  - job_name: zentio\n    static_configs:\n      - targets: ['127.0.0.1:"
            + std::to_string(server->Port()) + "']\n");
    auto prometheus
        = StartServer({ "prometheus", "--config.file=" + (folder.Path() / "prometheus.yml").string(),
                          "--storage.tsdb.path=" + (folder.Path() / "data").string(),
                          "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort) },
            prometheusPort, error);
    ASSERT_TRUE(prometheus) << error;

    const auto body = HttpGetUntil(prometheusPort,
        "/api/v1/query?query=zentio_thermo_temperature_celsius%7Bnode%3D%2216c0_05df_1-2%22%7D", "\"24\"",
        kDelivery);
    EXPECT_NE(body.find("\"24\""), std::string::npos) << body << prometheus->Output();
    EXPECT_NE(body.find("\"product\":\"Zentio thermometer\""), std::string::npos) << body;

    // The hostile texts arrive whole, the invalid bytes as U+FFFD, and the scrape did not fail.
    const auto hostile = HttpGetUntil(prometheusPort,
        "/api/v1/query?query=zentio_thermo_kelvins%7Blabel%3D%22Kitchen%22%7D", "\"263\"", kDelivery);
    EXPECT_NE(hostile.find(R"("product":"Quote\" back\\slash\nnew line )"
                           "\xEF\xBF\xBD\xEF\xBF\xBD end\""),
        std::string::npos)
        << hostile;
    const auto up = HttpGetUntil(prometheusPort, "/api/v1/query?query=up", "\"1\"", kDelivery);
    EXPECT_NE(up.find("\"1\""), std::string::npos) << up;
}

TEST(NodeExporter, ServesTheTextfileSeries)
{
    REQUIRE_TOOL("prometheus-node-exporter");
    const TemporaryFolder folder;
    std::string error;
    auto output = reader::TextfileOutput::Start((folder.Path() / "zentio.prom").string(), error);
    ASSERT_TRUE(output) << error;
    output->Report(Thermometer(), ReadingOf(294));
    output->Report(HostileThermometer(), ReadingOf(280, 2));
    output->Flush();

    const auto port = FreeLoopbackPort();
    auto exporter
        = StartServer({ "prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
                          "--collector.textfile.directory=" + folder.Path().string(),
                          "--web.listen-address=127.0.0.1:" + std::to_string(port) },
            port, error);
    ASSERT_TRUE(exporter) << error;
    const auto body = HttpGetUntil(port, "/metrics", "zentio_thermo_temperature_celsius{", kDelivery);
    EXPECT_NE(body.find("zentio_thermo_temperature_celsius{device=\"/sys/devices/usb1/16c0_05df_1-2\""),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("label=\"Kitchen\""), std::string::npos) << body;
    EXPECT_NE(body.find("node_textfile_scrape_error 0"), std::string::npos) << body;

    // A later reading reaches the exporter through the replaced file.
    output->Report(Thermometer(), ReadingOf(300));
    output->Flush();
    // The exporter writes the labels in their alphabetical order.
    const std::string wanted
        = "product=\"Zentio thermometer\",product_id=\"05df\",serial=\"\",vendor_id=\"16c0\"} 300\n";
    const auto later = HttpGetUntil(port, "/metrics", wanted, kDelivery);
    EXPECT_NE(later.find(wanted), std::string::npos) << later;
}

// --- Mosquitto.

// A broker of the test's own on a loopback port, without persistence, so a
// restart loses every retained message.
class Broker {
public:
    Broker(const std::filesystem::path& folder, std::uint16_t port, bool withPassword)
        : m_folder(folder)
        , m_port(port)
    {
        std::string config = "listener " + std::to_string(port) + " 127.0.0.1\npersistence false\n";
        if (::geteuid() == 0)
            config += "user root\n";
        if (withPassword) {
            const auto passwords = folder / "passwords";
            WriteFile(passwords, "");
            const auto made = RunCommand(
                ToolLaunch({ "mosquitto_passwd", "-b", passwords.string(), "reader", "right password" }));
            m_error = made.exitStatus == 0 ? "" : "mosquitto_passwd: " + made.output;
            config += "allow_anonymous false\npassword_file " + passwords.string() + "\n";
        } else {
            config += "allow_anonymous true\n";
        }
        WriteFile(folder / "mosquitto.conf", config);
    }

    [[nodiscard]] bool Start(std::string& error)
    {
        if (!m_error.empty()) {
            error = m_error;
            return false;
        }
        auto started
            = StartServer({ "mosquitto", "-c", (m_folder / "mosquitto.conf").string() }, m_port, error);
        if (started)
            m_process.emplace(std::move(*started));
        return m_process.has_value();
    }

    void Stop()
    {
        if (!m_process)
            return;
        m_process->Signal(SIGTERM);
        static_cast<void>(m_process->WaitForExit(30s));
        m_process.reset();
    }

    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    std::filesystem::path m_folder;
    std::uint16_t m_port;
    std::string m_error;
    std::optional<ChildProcess> m_process;
};

reader::MqttSettings SettingsFor(std::uint16_t port)
{
    reader::MqttSettings settings;
    settings.broker = { "127.0.0.1", port };
    settings.names = { "zentio-thermo", "testhost" };
    // The tests restart brokers: no long waits between attempts.
    settings.longestRetry = 2s;
    return settings;
}

bool Connected(const reader::MqttConnectionState& state)
{
    return state.connected;
}

const std::string kNode = "16c0_05df_1-2";
const std::string kTemperature = "zentio-thermo/testhost/" + kNode + "/temperature";
const std::string kAvailability = "zentio-thermo/testhost/" + kNode + "/availability";
const std::string kStatus = "zentio-thermo/testhost/status";
const std::string kDiscovery = "homeassistant/sensor/testhost_" + kNode + "/temperature/config";

TEST(Mosquitto, DeliversReadingsAvailabilityAndDiscoveryAlsoAfterARestart)
{
    REQUIRE_TOOL("mosquitto");
    const TemporaryFolder folder;
    Broker broker(folder.Path(), FreeLoopbackPort(), false);
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;

    auto publisher = reader::MqttPublisher::Start(SettingsFor(broker.Port()), error);
    ASSERT_TRUE(publisher) << error;
    ASSERT_TRUE(publisher->WaitForState(Connected, kDelivery)) << publisher->ConnectionState().problem;

    const auto device = Thermometer();
    publisher->DeviceArrived(device);
    publisher->Report(device, ReadingOf(295));
    {
        // Retained: a client that comes later still gets the state.
        MqttRecorder recorder(broker.Port());
        ASSERT_TRUE(recorder.WaitUntilSubscribed(kDelivery));
        EXPECT_EQ(recorder.WaitForMessage(kTemperature, kDelivery), "22");
        EXPECT_EQ(recorder.WaitForMessage(kAvailability, kDelivery), "online");
        EXPECT_EQ(recorder.WaitForMessage(kStatus, kDelivery), "online");
        const auto discovery = recorder.WaitForMessage(kDiscovery, kDelivery);
        ASSERT_TRUE(discovery);
        EXPECT_NE(discovery->find("\"unique_id\":\"zentio_thermo_testhost_16c0_05df_1-2_temperature\""),
            std::string::npos)
            << *discovery;

        // Home Assistant's start asks for the discovery again.
        recorder.Publish("homeassistant/status", "online");
        EXPECT_TRUE(recorder.WaitForMessage(kDiscovery, kDelivery, 2))
            << "no discovery after Home Assistant's birth";

        // Many reports in a moment: the latest arrives.
        for (std::uint32_t kelvins = 280; kelvins <= 300; ++kelvins)
            publisher->Report(device, ReadingOf(kelvins));
        EXPECT_TRUE(recorder.WaitForPayload(kTemperature, "27", kDelivery));
    }

    // The broker restarts and has forgotten everything: the publisher connects again and says it all again.
    broker.Stop();
    ASSERT_TRUE(publisher->WaitForState([](const auto& state) { return !state.connected; }, kDelivery));
    publisher->Report(device, ReadingOf(301));
    ASSERT_TRUE(broker.Start(error)) << error;
    ASSERT_TRUE(publisher->WaitForState(
        [](const auto& state) { return state.connected && state.connections >= 2; }, kDelivery))
        << publisher->ConnectionState().problem;
    MqttRecorder recorder(broker.Port());
    ASSERT_TRUE(recorder.WaitUntilSubscribed(kDelivery));
    EXPECT_EQ(recorder.WaitForMessage(kTemperature, kDelivery), "28");
    EXPECT_EQ(recorder.WaitForMessage(kAvailability, kDelivery), "online");
    EXPECT_EQ(recorder.WaitForMessage(kStatus, kDelivery), "online");
    EXPECT_TRUE(recorder.WaitForMessage(kDiscovery, kDelivery));

    // A removed device goes offline; the reader's end takes the machine offline.
    publisher->DeviceRemoved(device);
    EXPECT_TRUE(recorder.WaitForPayload(kAvailability, "offline", kDelivery));
    publisher.reset();
    EXPECT_TRUE(recorder.WaitForPayload(kStatus, "offline", kDelivery));
}

// Run by the next test as a process of its own (this test program again):
// connects to the broker the environment names, says so on stdout and waits to be killed.
TEST(MosquittoChild, ConnectsAndWaits)
{
    const char* port = std::getenv("ZENTIO_TEST_MQTT_CHILD_PORT");
    if (port == nullptr)
        GTEST_SKIP() << "run by Mosquitto.LastWillTakesTheMachineOfflineWhenTheConnectionDies";
    std::string error;
    auto publisher
        = reader::MqttPublisher::Start(SettingsFor(static_cast<std::uint16_t>(std::stoi(port))), error);
    ASSERT_TRUE(publisher) << error;
    ASSERT_TRUE(publisher->WaitForState(Connected, kDelivery));
    std::puts("connected");
    std::fflush(stdout);
    ::pause();
}

TEST(Mosquitto, LastWillTakesTheMachineOfflineWhenTheConnectionDies)
{
    REQUIRE_TOOL("mosquitto");
    const TemporaryFolder folder;
    Broker broker(folder.Path(), FreeLoopbackPort(), false);
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    MqttRecorder recorder(broker.Port());
    ASSERT_TRUE(recorder.WaitUntilSubscribed(kDelivery));

    // The child is killed, so it sends no goodbye: the broker sends the will.
    auto launch = ToolLaunch({ "/proc/self/exe", "--gtest_filter=MosquittoChild.ConnectsAndWaits" });
    launch.arguments.front() = std::filesystem::read_symlink("/proc/self/exe").string();
    launch.environment.push_back("ZENTIO_TEST_MQTT_CHILD_PORT=" + std::to_string(broker.Port()));
    auto started = ChildProcess::Start(launch);
    ASSERT_TRUE(started) << started.Error().Describe();
    auto child = std::move(started).Value();
    EXPECT_TRUE(recorder.WaitForPayload(kStatus, "online", kDelivery)) << child.Output();
    child.Signal(SIGKILL);
    EXPECT_TRUE(child.WaitForExit(kDelivery));
    EXPECT_TRUE(recorder.WaitForPayload(kStatus, "offline", kDelivery)) << child.Output();
}

struct BrokerProblemRow {
    const char* name;
    bool withPassword;
    const char* user;
    const char* password;
    // The broker starts only after the publisher.
    bool brokerLate;
    bool delivers;
    const char* problemPart;
};

class MosquittoAccess : public testing::TestWithParam<BrokerProblemRow> { };

TEST_P(MosquittoAccess, DeliversOrTellsWhyWithoutBlockingTheReports)
{
    REQUIRE_TOOL("mosquitto");
    const auto& row = GetParam();
    if (row.withPassword) {
        REQUIRE_TOOL("mosquitto_passwd");
    }
    const TemporaryFolder folder;
    Broker broker(folder.Path(), FreeLoopbackPort(), row.withPassword);
    std::string error;
    if (!row.brokerLate) {
        ASSERT_TRUE(broker.Start(error)) << error;
    }

    auto settings = SettingsFor(broker.Port());
    settings.user = row.user;
    settings.password = row.password;
    auto publisher = reader::MqttPublisher::Start(settings, error);
    ASSERT_TRUE(publisher) << error;
    const auto device = Thermometer();
    publisher->DeviceArrived(device);
    // The reports go on whatever the broker does.
    for (int i = 0; i < 1000; ++i)
        publisher->Report(device, ReadingOf(290));

    if (std::string(row.problemPart).empty()) {
        if (row.brokerLate) {
            ASSERT_TRUE(broker.Start(error)) << error;
        }
        ASSERT_TRUE(publisher->WaitForState(Connected, kDelivery)) << publisher->ConnectionState().problem;
    } else {
        ASSERT_TRUE(publisher->WaitForState(
            [&](const auto& state) { return state.problem.find(row.problemPart) != std::string::npos; },
            kDelivery))
            << publisher->ConnectionState().problem;
        EXPECT_FALSE(publisher->ConnectionState().connected);
        if (row.brokerLate) {
            // The broker comes: the publisher finds it.
            ASSERT_TRUE(broker.Start(error)) << error;
            ASSERT_TRUE(publisher->WaitForState(Connected, kDelivery))
                << publisher->ConnectionState().problem;
        }
    }
    if (row.delivers) {
        MqttRecorder recorder(broker.Port());
        if (row.withPassword) {
            // The recorder is anonymous, refused by this broker: the publisher's connection is what is
            // checked.
            EXPECT_TRUE(publisher->ConnectionState().connected);
            return;
        }
        ASSERT_TRUE(recorder.WaitUntilSubscribed(kDelivery));
        EXPECT_EQ(recorder.WaitForMessage(kTemperature, kDelivery), "17");
    } else {
        EXPECT_EQ(publisher->ConnectionState().connections, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MosquittoAccess,
    testing::Values(BrokerProblemRow { "Anonymous", false, "", "", false, true, "" },
        BrokerProblemRow { "RightPassword", true, "reader", "right password", false, true, "" },
        BrokerProblemRow { "WrongPassword", true, "reader", "wrong", false, false, "refused" },
        BrokerProblemRow { "UnknownUser", true, "stranger", "right password", false, false, "refused" },
        BrokerProblemRow { "NoPasswordWhereOneIsNeeded", true, "", "", false, false, "refused" },
        BrokerProblemRow { "BrokerGoneAtStart", false, "", "", true, true, "Connection refused" }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
