#include "export_test_support.h"
#include "packaging/tests/child_process.h"
#include "platform/base/linux/testing/loopback_port.h"
#include "reader/exports.h"
#include "reader/metrics_server.h"
#include "reader/prometheus_exposition.h"
#include "reader/textfile_output.h"
#include "reader/textfile_write.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::linux_system::testing::FreeLoopbackPort;
using reader::testing::ReadWhole;
using reader::testing::TemporaryFolder;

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

reader::Reading ReadingOf(std::uint32_t kelvins, std::int32_t correction = 0)
{
    reader::Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.kelvins = kelvins;
    reading.correction = correction;
    reading.celsius = static_cast<std::int64_t>(kelvins) - 273 + correction;
    return reading;
}

// Waits, on inotify, until the file at `path` holds `wanted`; false past the deadline.
bool WaitForFileHolding(const fs::path& path, const std::string& wanted, std::chrono::milliseconds timeout)
{
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    ::inotify_add_watch(watch, path.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    while (!(found = ReadWhole(path).find(wanted) != std::string::npos)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd descriptor { watch, POLLIN, 0 };
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) > 0) {
            std::array<char, 4096> events {};
            while (::read(watch, events.data(), events.size()) > 0) { }
        }
    }
    ::close(watch);
    return found;
}

// A socket that holds the port, listening, as another program would.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port)
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_socket, 1) == 0;
    }
    ~PortHolder() { ::close(m_socket); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    [[nodiscard]] bool Bound() const { return m_bound; }

private:
    int m_socket = -1;
    bool m_bound = false;
};

reader::ListenAddress Loopback(std::uint16_t port)
{
    return { "127.0.0.1", port, false };
}

// Root passes every permission check: a row about permissions runs again in a
// process of this test program as the user nobody. False when it did not run
// there; `outcome` holds what it printed.
bool RanAsNobody(std::string& outcome)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    packaging::testing::Launch launch;
    launch.arguments = { fs::read_symlink("/proc/self/exe").string(),
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name() };
    launch.environment = packaging::testing::ToolEnvironment();
    launch.environment.emplace_back("TMPDIR=/tmp");
    launch.account = packaging::testing::UnixAccount { 65534, 65534 };
    const auto ran = packaging::testing::RunCommand(launch);
    outcome = ran.output;
    return ran.exitStatus == 0 && ran.output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

// --- The textfile.

TEST(Textfile, IsWrittenAtStartWithEveryHeaderAndMode0644WhateverTheUmask)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    const auto oldMask = ::umask(077);
    std::string error;
    auto output = reader::TextfileOutput::Start(path.string(), error);
    ::umask(oldMask);
    ASSERT_TRUE(output) << error;
    EXPECT_EQ(ReadWhole(path), reader::FormatExposition(reader::MetricsSnapshot {}));
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(Textfile, FollowsReportsAndRemovalsReplacingTheFileWhole)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    std::string error;
    auto output = reader::TextfileOutput::Start(path.string(), error);
    ASSERT_TRUE(output) << error;
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    const auto device = Thermometer();
    output->DeviceArrived(device);
    output->Report(device, ReadingOf(295, 1));
    ASSERT_TRUE(WaitForFileHolding(path, "zentio_thermo_temperature_celsius{", 10s)) << ReadWhole(path);
    const auto text = ReadWhole(path);
    EXPECT_NE(text.find("\"} 23\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nzentio_thermo_correction_celsius 1\n"), std::string::npos) << text;
    // Replaced by a rename, so a reader of the file never sees half of it.
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);

    output->DeviceRemoved(device);
    output->Flush();
    EXPECT_EQ(ReadWhole(path).find("16c0_05df_1-2"), std::string::npos) << ReadWhole(path);
}

TEST(Textfile, FlushWritesTheLatestReadingAtOnce)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    std::string error;
    auto output = reader::TextfileOutput::Start(path.string(), error);
    ASSERT_TRUE(output) << error;
    const auto device = Thermometer();
    for (const std::uint32_t kelvins : { 290u, 291u, 292u, 310u })
        output->Report(device, ReadingOf(kelvins));
    output->Flush();
    const auto text = ReadWhole(path);
    EXPECT_NE(text.find("zentio_thermo_kelvins{"), std::string::npos) << text;
    EXPECT_NE(text.find("\"} 310\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"} 4\n"), std::string::npos) << text;
}

TEST(Textfile, TheEndWritesWhatWasHeldBack)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    {
        std::string error;
        auto output = reader::TextfileOutput::Start(path.string(), error);
        ASSERT_TRUE(output) << error;
        // Within the second after the first write: held back, then the output ends without a Flush.
        output->Report(Thermometer(), ReadingOf(305));
    }
    EXPECT_NE(ReadWhole(path).find("\"} 305\n"), std::string::npos) << ReadWhole(path);
}

TEST(Textfile, LeavesNoTemporaryFileAndNoneEndsInProm)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    EXPECT_FALSE(reader::TemporaryNameFor(path.string()).ends_with(".prom"));
    EXPECT_EQ(fs::path(reader::TemporaryNameFor(path.string())).parent_path(), folder.Path());
    {
        std::string error;
        auto output = reader::TextfileOutput::Start(path.string(), error);
        ASSERT_TRUE(output) << error;
        output->Report(Thermometer(), ReadingOf(300));
        output->Flush();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "zentio.prom" });
}

TEST(Textfile, WritesANewFileWhateverLiesUnderTheTemporaryName)
{
    const TemporaryFolder folder;
    const auto path = folder.Path() / "zentio.prom";
    const auto temporary = fs::path(reader::TemporaryNameFor(path.string()));
    const auto victim = folder.Path() / "victim";
    reader::testing::WriteFile(victim, "keep me\n");
    // A link left under the temporary name: the text must not go through it.
    fs::create_symlink(victim, temporary);
    std::string error;
    auto output = reader::TextfileOutput::Start(path.string(), error);
    ASSERT_TRUE(output) << error;
    EXPECT_EQ(ReadWhole(victim), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(path));
    // A file a crash left there: replaced too.
    reader::testing::WriteFile(temporary, "half a file");
    output->Report(Thermometer(), ReadingOf(300));
    output->Flush();
    EXPECT_NE(ReadWhole(path).find("\"} 300\n"), std::string::npos) << ReadWhole(path);
    EXPECT_FALSE(fs::exists(temporary));
}

struct UnwritableRow {
    const char* name;
    // Made inside the test's folder before the start.
    const char* setUp;
    const char* path;
    const char* errorPart;
};

class UnwritableTextfile : public testing::TestWithParam<UnwritableRow> { };

TEST_P(UnwritableTextfile, IsAnErrorAtStart)
{
    const TemporaryFolder folder;
    const auto& row = GetParam();
    const std::string setUp = row.setUp;
    if (setUp == "file")
        std::ofstream(folder.Path() / "plain") << "x";
    else if (setUp == "folder")
        fs::create_directory(folder.Path() / "zentio.prom");
    else if (setUp == "read-only folder") {
        if (::geteuid() == 0) {
            std::string outcome;
            EXPECT_TRUE(RanAsNobody(outcome)) << outcome;
            return;
        }
        fs::create_directory(folder.Path() / "locked");
        fs::permissions(folder.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::string path = row.path;
    if (path.rfind("/proc", 0) != 0)
        path = (folder.Path() / path).string();
    std::string error;
    auto output = reader::TextfileOutput::Start(path, error);
    EXPECT_FALSE(output);
    EXPECT_NE(error.find("cannot write the textfile " + path), std::string::npos) << error;
    EXPECT_NE(error.find(row.errorPart), std::string::npos) << error;
    if (setUp == "read-only folder")
        fs::permissions(folder.Path() / "locked", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnwritableTextfile,
    testing::Values(UnwritableRow { "MissingFolder", "", "missing/zentio.prom", "No such file or directory" },
        UnwritableRow { "ParentIsAFile", "file", "plain/zentio.prom", "Not a directory" },
        UnwritableRow { "PathIsAFolder", "folder", "zentio.prom", "rename to" },
        UnwritableRow { "ReadOnlyFolder", "read-only folder", "locked/zentio.prom", "Permission denied" },
        UnwritableRow { "KernelFileSystem", "", "/proc/zentio.prom", "open /proc/zentio.prom." }),
    [](const auto& row) { return std::string(row.param.name); });

// --- The /metrics server.

TEST(MetricsServer, ServesTheExpositionOfTheLatestReports)
{
    std::string error;
    auto server = reader::MetricsServer::Start(Loopback(FreeLoopbackPort()), error);
    ASSERT_TRUE(server) << error;
    const auto first = Thermometer("16c0_05df_A");
    const auto second = Thermometer("16c0_05df_B");
    server->DeviceArrived(first);
    server->Report(first, ReadingOf(296));
    server->Report(second, ReadingOf(300, -1));
    server->DeviceRemoved(first);

    httplib::Client client("127.0.0.1", server->Port());
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    client.set_keep_alive(true);
    const auto response = client.Get("/metrics");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), reader::kExpositionContentType);
    // One request per connection: a kept-alive connection would be polled while idle.
    EXPECT_EQ(response->get_header_value("Connection"), "close");
    EXPECT_EQ(response->body.find("16c0_05df_A"), std::string::npos) << response->body;
    EXPECT_NE(response->body.find("node=\"16c0_05df_B\""), std::string::npos) << response->body;
    EXPECT_NE(response->body.find("\"} 26\n"), std::string::npos) << response->body;
    EXPECT_NE(response->body.find("\nzentio_thermo_correction_celsius -1\n"), std::string::npos);

    const auto missing = client.Get("/other");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(MetricsServer, ServesOnTheIpv6Loopback)
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool available
        = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const auto port = ntohs(address.sin6_port);
    ::close(probe);
    if (!available)
        GTEST_SKIP() << "no IPv6 loopback here";
    std::string error;
    auto server = reader::MetricsServer::Start({ "::1", port, true }, error);
    ASSERT_TRUE(server) << error;
    server->Report(Thermometer(), ReadingOf(280));
    httplib::Client client("::1", port);
    client.set_address_family(AF_INET6);
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto response = client.Get("/metrics");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_NE(response->body.find("\"} 7\n"), std::string::npos) << response->body;
}

TEST(MetricsServer, ManyRequestsAtOnceWhileReportsComeAllGetWholeExpositions)
{
    std::string error;
    auto server = reader::MetricsServer::Start(Loopback(FreeLoopbackPort()), error);
    ASSERT_TRUE(server) << error;
    const auto device = Thermometer();
    server->Report(device, ReadingOf(290));
    std::atomic<int> finished = 0;
    std::vector<std::thread> scrapers;
    scrapers.reserve(4);
    std::atomic<int> whole = 0;
    for (int i = 0; i < 4; ++i)
        scrapers.emplace_back([&] {
            httplib::Client client("127.0.0.1", server->Port());
            client.set_connection_timeout(5s);
            client.set_read_timeout(5s);
            for (int request = 0; request < 25; ++request) {
                const auto response = client.Get("/metrics");
                if (response && response->status == 200
                    && response->body.ends_with("zentio_thermo_correction_celsius 0\n"))
                    ++whole;
            }
            ++finished;
        });
    // Reports on this thread for as long as the scrapers run.
    for (std::uint32_t kelvins = 0; finished < 4; ++kelvins)
        server->Report(device, ReadingOf(273 + kelvins % 50));
    for (auto& scraper : scrapers)
        scraper.join();
    EXPECT_EQ(whole, 100);
}

struct ListenFailureRow {
    const char* name;
    const char* errorPart;
};

class MetricsServerListenFailure : public testing::TestWithParam<ListenFailureRow> { };

TEST_P(MetricsServerListenFailure, IsAClearError)
{
    const std::string name = GetParam().name;
    const auto port = FreeLoopbackPort();
    std::optional<PortHolder> holder;
    std::unique_ptr<reader::MetricsServer> first;
    reader::ListenAddress address = Loopback(port);
    std::string error;
    if (name == "PortHeldByAnotherProgram") {
        holder.emplace(port);
        ASSERT_TRUE(holder->Bound());
    } else if (name == "PortHeldByAnotherReader") {
        // Two readers must not share a port (as SO_REUSEPORT would let them), each taking half the scrapes.
        first = reader::MetricsServer::Start(address, error);
        ASSERT_TRUE(first) << error;
    } else if (name == "PrivilegedPort") {
        if (std::stoi("0" + ReadWhole("/proc/sys/net/ipv4/ip_unprivileged_port_start")) <= 1)
            GTEST_SKIP()
                << "this system lets every user listen on port 1 (net.ipv4.ip_unprivileged_port_start)";
        if (::geteuid() == 0) {
            std::string outcome;
            EXPECT_TRUE(RanAsNobody(outcome)) << outcome;
            return;
        }
        address.port = 1;
    } else if (name == "AddressNotOnThisMachine") {
        // TEST-NET-1: documentation only, never a local address.
        address.host = "192.0.2.1";
    }
    auto server = reader::MetricsServer::Start(address, error);
    EXPECT_FALSE(server);
    EXPECT_NE(
        error.find("cannot listen on " + reader::DescribeListenAddress(address) + ": "), std::string::npos)
        << error;
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Rows, MetricsServerListenFailure,
    testing::Values(ListenFailureRow { "PortHeldByAnotherProgram", "already in use" },
        ListenFailureRow { "PortHeldByAnotherReader", "already in use" },
        ListenFailureRow { "PrivilegedPort", "not allowed" },
        ListenFailureRow { "AddressNotOnThisMachine", "no such address on this machine" }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

// --- The entry point the reader calls.

struct BadExportRow {
    const char* name;
    reader::ExportOptions options;
    const char* errorPart;
};

class ExportOptionsRefused : public testing::TestWithParam<BadExportRow> { };

TEST_P(ExportOptionsRefused, GiveNoOutputAndOneLineSayingWhy)
{
    const TemporaryFolder folder;
    auto options = GetParam().options;
    // "@" stands for the test's folder, "#" for a port held by another program.
    const auto fill = [&](std::string& text) {
        if (const auto at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, folder.Path().string());
    };
    fill(options.textfile);
    fill(options.mqttPasswordFile);
    reader::testing::WriteFile(folder.Path() / "empty-password", "\n");
    reader::testing::WriteFile(folder.Path() / "password", "secret\n");
    std::optional<PortHolder> holder;
    if (const auto hash = options.listen.find('#'); hash != std::string::npos) {
        const auto port = FreeLoopbackPort();
        holder.emplace(port);
        options.listen.replace(hash, 1, std::to_string(port));
    }
    std::string error;
    const auto outputs = reader::MakeExportOutputs(options, error);
    EXPECT_TRUE(outputs.empty());
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

reader::ExportOptions Listen(std::string listen)
{
    reader::ExportOptions options;
    options.listen = std::move(listen);
    return options;
}

reader::ExportOptions Textfile(std::string path)
{
    reader::ExportOptions options;
    options.textfile = std::move(path);
    return options;
}

reader::ExportOptions Mqtt(std::string host, std::string user = "", std::string passwordFile = "",
    std::string prefix = "zentio-thermo")
{
    reader::ExportOptions options;
    options.mqttHost = std::move(host);
    options.mqttUser = std::move(user);
    options.mqttPasswordFile = std::move(passwordFile);
    options.mqttPrefix = std::move(prefix);
    return options;
}

INSTANTIATE_TEST_SUITE_P(Rows, ExportOptionsRefused,
    testing::Values(
        BadExportRow { "ListenHostName", Listen("localhost:9999"), "--listen \"localhost:9999\"" },
        BadExportRow { "ListenBadPort", Listen("127.0.0.1:99999"), "the port is a number from 1 to 65535" },
        BadExportRow { "ListenPortInUse", Listen("127.0.0.1:#"), "already in use" },
        BadExportRow {
            "TextfileFolderMissing", Textfile("@/missing/zentio.prom"), "cannot write the textfile" },
        BadExportRow { "MqttUrl", Mqtt("mqtt://broker"), "--mqtt \"mqtt://broker\"" },
        BadExportRow { "MqttPasswordFileMissing", Mqtt("127.0.0.1", "reader", "@/none"),
            "cannot read the MQTT password file" },
        BadExportRow { "MqttPasswordFileEmpty", Mqtt("127.0.0.1", "reader", "@/empty-password"),
            "holds no password on its first line" },
        BadExportRow { "MqttPasswordWithoutUser", Mqtt("127.0.0.1", "", "@/password"), "needs a user name" },
        BadExportRow { "MqttPrefixWildcard", Mqtt("127.0.0.1", "", "", "home/#"), "wildcard" },
        BadExportRow { "MqttPrefixEmpty", Mqtt("127.0.0.1", "", "", ""), "the MQTT prefix is empty" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ExportOptions, NothingAskedGivesNoOutputAndNoError)
{
    std::string error;
    EXPECT_TRUE(reader::MakeExportOutputs({}, error).empty());
    EXPECT_EQ(error, "");
}

TEST(ExportOptions, EveryOutputAskedGivesOneEach)
{
    const TemporaryFolder folder;
    reader::ExportOptions options;
    options.listen = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    options.textfile = (folder.Path() / "zentio.prom").string();
    // No broker there: no error, the publisher tries again in the background.
    options.mqttHost = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    std::string error;
    const auto outputs = reader::MakeExportOutputs(options, error);
    EXPECT_EQ(outputs.size(), 3u) << error;
    EXPECT_TRUE(fs::exists(options.textfile));
}
