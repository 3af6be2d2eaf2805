#pragma once

#include "reader/mqtt_messages.h"
#include "reader/reading_output.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace reader {

struct MqttSettings {
    BrokerAddress broker;
    MqttNames names;
    // Both empty: an anonymous connection.
    std::string user;
    std::string password;
    // How long the broker waits without a packet before it sends the last will;
    // the connection sends a ping at this interval when it has nothing else to send.
    std::chrono::seconds keepalive { 60 };
    // The longest wait between attempts to reach a broker that is gone.
    std::chrono::seconds longestRetry { 30 };
};

// How the connection stands, as the publisher's thread last saw it.
struct MqttConnectionState {
    bool connected = false;
    // Connections the broker has accepted so far.
    unsigned connections = 0;
    // Why the latest attempt or connection failed; empty after a success.
    std::string problem;
};

// Publishes readings, availability and Home Assistant's discovery to an MQTT
// broker from a thread of its own, which owns the broker's connection: the
// reader's calls only note what is to be sent. That thread sleeps in poll()
// on the connection and an eventfd, woken by the broker, by the reader (at
// most once a second per device) and by the keepalive ping; it connects again
// after the broker goes, waiting 1, 2, 4 ... up to longestRetry seconds.
class MqttPublisher final : public ReadingOutput {
public:
    // Starts the thread; a broker that cannot be reached yet is no error (it
    // is tried again and the problem told on stderr).
    [[nodiscard]] static std::unique_ptr<MqttPublisher> Start(
        const MqttSettings& settings, std::string& error);

    // Sends the devices' "offline" and the machine's, and disconnects.
    ~MqttPublisher() override;

    void DeviceArrived(const DeviceIdentity& device) override;
    void DeviceRemoved(const DeviceIdentity& device) override;
    void Report(const DeviceIdentity& device, const Reading& reading) override;
    // Sends the readings held back by the once-a-second rule now, when connected.
    void Flush() override;

    [[nodiscard]] MqttConnectionState ConnectionState() const;
    // Waits until the state satisfies `condition`; false when the timeout passed first.
    [[nodiscard]] bool WaitForState(const std::function<bool(const MqttConnectionState&)>& condition,
        std::chrono::milliseconds timeout) const;

    struct State;

private:
    explicit MqttPublisher(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

// The machine's name as the topics carry it (see MqttNames::host).
[[nodiscard]] std::string MachineName();

// The broker's password: the first line of the file, without its line end.
// Empty with `error` set when the file cannot be read.
[[nodiscard]] std::string ReadPasswordFile(const std::string& path, std::string& error);

} // namespace reader
