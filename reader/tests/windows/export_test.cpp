// The reader's /metrics server and textfile writer on Windows (under Wine in
// the cross build): real Winsock sockets on loopback, real files.
#include "reader/metrics_server.h"
#include "reader/textfile_write.h"

#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sstream>
#include <string>
#include <windows.h>

// <windows.h> names ReplaceFileW so; the reader means its own.
#undef ReplaceFile

namespace {

// A loopback port nobody listens on now: bound to port 0, read back, closed.
std::uint16_t FreePort()
{
    const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(sock, INVALID_SOCKET);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(sock);
    return ntohs(address.sin_port);
}

reader::ListenAddress Loopback(std::uint16_t port)
{
    reader::ListenAddress address;
    address.host = "127.0.0.1";
    address.port = port;
    return address;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TemporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::string folder;
    for (DWORD i = 0; i < length; ++i)
        folder.push_back(static_cast<char>(buffer[i]));
    return folder;
}

TEST(WindowsMetricsServer, ServesTheExpositionToAClient)
{
    std::string error;
    const auto port = FreePort();
    const auto server = reader::MetricsServer::Start(Loopback(port), error);
    ASSERT_TRUE(server) << error;
    server->CorrectionChanged(5);

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    const auto response = client.Get("/metrics");
    ASSERT_TRUE(response) << "no answer from /metrics";
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->get_header_value("Content-Type").find("text/plain"), std::string::npos);
    EXPECT_NE(response->body.find("# TYPE"), std::string::npos) << response->body;
    EXPECT_EQ(response->get_header_value("Connection"), "close");

    const auto missing = client.Get("/nothing-here");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(WindowsMetricsServer, ASecondServerOnThePortIsRefusedWithTheReason)
{
    std::string error;
    const auto port = FreePort();
    const auto first = reader::MetricsServer::Start(Loopback(port), error);
    ASSERT_TRUE(first) << error;
    const auto second = reader::MetricsServer::Start(Loopback(port), error);
    EXPECT_FALSE(second);
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
    EXPECT_NE(error.find("already in use"), std::string::npos) << error;
}

TEST(WindowsMetricsServer, StopsAndFreesThePort)
{
    std::string error;
    const auto port = FreePort();
    reader::MetricsServer::Start(Loopback(port), error).reset();
    const auto again = reader::MetricsServer::Start(Loopback(port), error);
    EXPECT_TRUE(again) << error;
}

TEST(WindowsTextfile, ReplacesTheFileAndLeavesNoTemporary)
{
    const auto path
        = TemporaryFolder() + "zentio-export-test-" + std::to_string(::GetCurrentProcessId()) + ".prom";
    EXPECT_EQ(reader::TemporaryNameFor(path).find(".prom", path.size()), std::string::npos);
    for (const std::string content : { "first 1\n", "second, longer 2\n", "" }) {
        ASSERT_EQ(reader::ReplaceFile(path, content), "");
        EXPECT_EQ(ReadWhole(path), content);
        EXPECT_EQ(::GetFileAttributesA(reader::TemporaryNameFor(path).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    ::DeleteFileA(path.c_str());
}

TEST(WindowsTextfile, ALeftoverTemporaryIsReplacedNotAppendedTo)
{
    const auto path
        = TemporaryFolder() + "zentio-export-left-" + std::to_string(::GetCurrentProcessId()) + ".prom";
    {
        std::ofstream left(reader::TemporaryNameFor(path), std::ios::binary);
        left << "what a crash left behind\n";
    }
    ASSERT_EQ(reader::ReplaceFile(path, "fresh 1\n"), "");
    EXPECT_EQ(ReadWhole(path), "fresh 1\n");
    ::DeleteFileA(path.c_str());
}

TEST(WindowsTextfile, AMissingFolderIsReportedByName)
{
    const auto path = TemporaryFolder() + "no-such-folder-zentio\\x.prom";
    const auto failure = reader::ReplaceFile(path, "x 1\n");
    EXPECT_NE(failure.find("create"), std::string::npos) << failure;
}

} // namespace
