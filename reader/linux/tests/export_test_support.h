#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

namespace reader::testing {

// A folder of the test's own, removed with what is in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
[[nodiscard]] std::string ReadWhole(const std::filesystem::path& path);

// Whether something accepts TCP connections on the loopback's port before the
// deadline; it tries again after each refusal, 20 ms apart.
[[nodiscard]] bool WaitForListener(std::uint16_t port, std::chrono::milliseconds timeout);

// An MQTT client of the test's own on the loopback, on libmosquitto's thread:
// it subscribes to "#" and keeps every message it receives.
class MqttRecorder {
public:
    explicit MqttRecorder(std::uint16_t port);
    ~MqttRecorder();
    MqttRecorder(const MqttRecorder&) = delete;
    MqttRecorder& operator=(const MqttRecorder&) = delete;

    // Subscribed before the deadline.
    [[nodiscard]] bool WaitUntilSubscribed(std::chrono::milliseconds timeout);
    // The latest payload of the topic once there have been at least `count`
    // messages on it; empty past the deadline.
    [[nodiscard]] std::optional<std::string> WaitForMessage(
        const std::string& topic, std::chrono::milliseconds timeout, std::size_t count = 1);
    // Waits until the topic's latest payload is `payload`.
    [[nodiscard]] bool WaitForPayload(
        const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout);
    [[nodiscard]] std::size_t Count(const std::string& topic);
    [[nodiscard]] std::vector<std::string> Topics();
    void Publish(const std::string& topic, const std::string& payload, bool retain = false);

private:
    struct Received {
        std::vector<std::string> payloads;
        std::vector<bool> retained;
    };

    mosquitto* m_client = nullptr;
    std::thread m_loop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_subscribed = false;
    std::map<std::string, Received> m_messages;
};

} // namespace reader::testing
