#include "export_test_support.h"

#include <arpa/inet.h>
#include <fstream>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace reader::testing {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "zentio-export-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WaitForListener(std::uint16_t port, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected
            = ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(sock);
        if (connected)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, 20);
    }
}

MqttRecorder::MqttRecorder(std::uint16_t port)
{
    mosquitto_lib_init();
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(m_client, [](mosquitto* client, void*, int code) {
        if (code == 0)
            mosquitto_subscribe(client, nullptr, "#", 1);
    });
    mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
        auto* recorder = static_cast<MqttRecorder*>(self);
        {
            const std::lock_guard lock(recorder->m_mutex);
            recorder->m_subscribed = true;
        }
        recorder->m_changed.notify_all();
    });
    mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
        auto* recorder = static_cast<MqttRecorder*>(self);
        {
            const std::lock_guard lock(recorder->m_mutex);
            auto& received = recorder->m_messages[message->topic];
            received.payloads.emplace_back(
                static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
            received.retained.push_back(message->retain);
        }
        recorder->m_changed.notify_all();
    });
    mosquitto_connect_async(m_client, "127.0.0.1", port, 60);
    // NOTE: a thread of ours, not mosquitto_loop_start's: a thread that the
    // library starts begins and ends inside code without ThreadSanitizer's
    // instrumentation, which that build's runtime reports as an error.
    mosquitto_threaded_set(m_client, true);
    m_loop = std::thread([client = m_client] { mosquitto_loop_forever(client, -1, 1); });
}

MqttRecorder::~MqttRecorder()
{
    // The loop ends once the disconnection is through, or at its next
    // reconnection attempt when there was no connection.
    mosquitto_disconnect(m_client);
    m_loop.join();
    mosquitto_destroy(m_client);
}

bool MqttRecorder::WaitUntilSubscribed(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_subscribed; });
}

std::optional<std::string> MqttRecorder::WaitForMessage(
    const std::string& topic, std::chrono::milliseconds timeout, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] {
            const auto found = m_messages.find(topic);
            return found != m_messages.end() && found->second.payloads.size() >= count;
        }))
        return std::nullopt;
    return m_messages[topic].payloads.back();
}

bool MqttRecorder::WaitForPayload(
    const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        const auto found = m_messages.find(topic);
        return found != m_messages.end() && found->second.payloads.back() == payload;
    });
}

std::size_t MqttRecorder::Count(const std::string& topic)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_messages.find(topic);
    return found == m_messages.end() ? 0 : found->second.payloads.size();
}

std::vector<std::string> MqttRecorder::Topics()
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> topics;
    for (const auto& [topic, received] : m_messages)
        topics.push_back(topic);
    return topics;
}

void MqttRecorder::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    mosquitto_publish(
        m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
}

} // namespace reader::testing
