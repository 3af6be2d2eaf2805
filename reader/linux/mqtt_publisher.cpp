#include "reader/mqtt_publisher.h"

#include "platform/base/result.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reader {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLeastReadingInterval { 1 };
constexpr std::chrono::seconds kFirstRetry { 1 };
// How long the end waits for the last messages to leave.
constexpr std::chrono::seconds kGoodbyeTimeout { 2 };
constexpr int kQos = 1;

void InitialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// What the reader has told of one device, for the thread to send.
struct DeviceEntry {
    DeviceIdentity identity;
    bool present = true;
    std::optional<std::int64_t> latest;
    // A reading not yet sent.
    bool readingPending = false;
    // Discovery and "online" not yet sent on this connection.
    bool announcePending = true;
    // Removed: "offline" not yet sent.
    bool removalPending = false;
    Clock::time_point lastReadingSent {};
};

} // namespace

struct MqttPublisher::State {
    MqttSettings settings;
    int wakeDescriptor = -1;
    std::thread worker;

    mutable std::mutex mutex;
    mutable std::condition_variable stateChanged;
    std::map<std::string, DeviceEntry> devices;
    bool flushRequested = false;
    bool stopping = false;
    bool wakePending = false;
    MqttConnectionState connection;
    std::uint64_t flushesDone = 0;

    // The thread's own from here on.
    mosquitto* client = nullptr;
    bool socketOpen = false;
    Clock::time_point nextAttempt {};
    std::chrono::seconds retry = kFirstRetry;
    Clock::time_point lastOutgoing {};
    bool greetingPending = false;
    std::string toldProblem;

    void Wake()
    {
        // Called with the mutex held: one write until the thread has read it.
        if (wakePending)
            return;
        wakePending = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeDescriptor, &one, sizeof one);
    }

    void SetProblem(std::string problem)
    {
        {
            const std::lock_guard lock(mutex);
            connection.problem = problem;
            connection.connected = false;
        }
        stateChanged.notify_all();
        // Told once until it changes or a connection succeeds, not at every attempt.
        if (!problem.empty() && problem != toldProblem)
            std::fprintf(stderr, "zentio-thermo-read: MQTT broker %s:%u: %s\n", settings.broker.host.c_str(),
                static_cast<unsigned>(settings.broker.port), problem.c_str());
        toldProblem = std::move(problem);
    }

    void Publish(const std::string& topic, const std::string& payload, bool retain = true)
    {
        mosquitto_publish(
            client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, retain);
        lastOutgoing = Clock::now();
    }

    // --- libmosquitto's callbacks, on this thread inside loop_read.
    void OnConnect(int code)
    {
        if (code != 0) {
            SetProblem(std::string("the broker refused the connection: ") + mosquitto_connack_string(code));
            return;
        }
        // NOTE: the greeting goes out from the loop, not from here: publishing
        // inside libmosquitto's callback takes its locks in another order.
        greetingPending = true;
    }

    // The connection has been accepted: say so and take up every device again.
    void Greet()
    {
        greetingPending = false;
        retry = kFirstRetry;
        toldProblem.clear();
        {
            const std::lock_guard lock(mutex);
            connection.connected = true;
            connection.problem.clear();
            ++connection.connections;
            // Everything again: a restarted broker without persistence has lost the retained messages.
            for (auto& [node, entry] : devices) {
                entry.announcePending = entry.present;
                entry.readingPending = entry.present && entry.latest.has_value();
                entry.lastReadingSent = {};
            }
        }
        stateChanged.notify_all();
        Publish(StatusTopic(settings.names), "online");
        mosquitto_subscribe(client, nullptr, std::string(kHomeAssistantStatusTopic).c_str(), kQos);
    }

    void OnMessage(const mosquitto_message& message)
    {
        if (message.topic == nullptr || std::string_view(message.topic) != kHomeAssistantStatusTopic)
            return;
        const std::string_view payload(static_cast<const char*>(message.payload),
            static_cast<std::size_t>(std::max(message.payloadlen, 0)));
        // Home Assistant has started again: it wants the discovery again.
        if (payload == "online") {
            const std::lock_guard lock(mutex);
            for (auto& [node, entry] : devices)
                entry.announcePending = entry.present;
        }
    }

    void CloseConnection(const std::string& problem)
    {
        if (socketOpen)
            mosquitto_disconnect(client);
        socketOpen = false;
        SetProblem(problem);
        nextAttempt = Clock::now() + retry;
        retry = std::min(retry * 2, settings.longestRetry);
    }

    void Connect()
    {
        const int code = socketOpen ? mosquitto_reconnect_async(client)
                                    : mosquitto_connect_async(client, settings.broker.host.c_str(),
                                        settings.broker.port, static_cast<int>(settings.keepalive.count()));
        if (code != MOSQ_ERR_SUCCESS) {
            const auto why = code == MOSQ_ERR_ERRNO ? platform::SystemError::FromErrno("connect").Describe()
                                                    : std::string(mosquitto_strerror(code));
            socketOpen = false;
            SetProblem("cannot connect: " + why);
            nextAttempt = Clock::now() + retry;
            retry = std::min(retry * 2, settings.longestRetry);
            return;
        }
        socketOpen = true;
        lastOutgoing = Clock::now();
    }

    // Sends what the reader has noted and is due; the next time something is due.
    std::optional<Clock::time_point> SendDue()
    {
        struct Outgoing {
            std::string topic;
            std::string payload;
        };
        std::vector<Outgoing> messages;
        std::optional<Clock::time_point> nextDue;
        const auto now = Clock::now();
        bool flushed = false;
        {
            const std::lock_guard lock(mutex);
            if (!connection.connected)
                return std::nullopt;
            for (auto it = devices.begin(); it != devices.end();) {
                auto& [node, entry] = *it;
                if (entry.announcePending) {
                    messages.push_back({ DiscoveryTopic(settings.names, node),
                        DiscoveryPayload(settings.names, entry.identity) });
                    messages.push_back({ AvailabilityTopic(settings.names, node), "online" });
                    entry.announcePending = false;
                }
                if (entry.readingPending) {
                    const auto due = entry.lastReadingSent + kLeastReadingInterval;
                    if (flushRequested || due <= now) {
                        messages.push_back(
                            { TemperatureTopic(settings.names, node), std::to_string(*entry.latest) });
                        entry.readingPending = false;
                        entry.lastReadingSent = now;
                    } else {
                        nextDue = nextDue ? std::min(*nextDue, due) : due;
                    }
                }
                if (entry.removalPending) {
                    messages.push_back({ AvailabilityTopic(settings.names, node), "offline" });
                    it = devices.erase(it);
                    continue;
                }
                ++it;
            }
            if (flushRequested) {
                flushRequested = false;
                flushed = true;
            }
        }
        for (const auto& message : messages)
            Publish(message.topic, message.payload);
        if (flushed) {
            {
                const std::lock_guard lock(mutex);
                ++flushesDone;
            }
            stateChanged.notify_all();
        }
        return nextDue;
    }

    void Goodbye()
    {
        if (!socketOpen)
            return;
        bool connected = false;
        {
            const std::lock_guard lock(mutex);
            connected = connection.connected;
            flushRequested = true;
        }
        if (connected) {
            static_cast<void>(SendDue());
            std::vector<std::string> nodes;
            {
                const std::lock_guard lock(mutex);
                for (const auto& [node, entry] : devices)
                    nodes.push_back(node);
            }
            for (const auto& node : nodes)
                Publish(AvailabilityTopic(settings.names, node), "offline");
            // A clean disconnect sends no last will: say it ourselves.
            Publish(StatusTopic(settings.names), "offline");
            const auto deadline = Clock::now() + kGoodbyeTimeout;
            while (mosquitto_want_write(client) && Clock::now() < deadline) {
                pollfd descriptor { mosquitto_socket(client), POLLOUT, 0 };
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (::poll(&descriptor, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
                    break;
                if (mosquitto_loop_write(client, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        mosquitto_disconnect(client);
        socketOpen = false;
    }

    void Run()
    {
        Connect();
        while (true) {
            {
                const std::lock_guard lock(mutex);
                if (stopping)
                    break;
            }
            std::optional<Clock::time_point> wakeAt;
            if (!socketOpen) {
                wakeAt = nextAttempt;
            } else {
                wakeAt = SendDue();
                // The keepalive: libmosquitto sends its ping at a loop_misc call once it is due
                // by its own clock, in whole seconds: a second later, so it surely is.
                const auto ping = lastOutgoing + settings.keepalive + std::chrono::seconds(1);
                wakeAt = wakeAt ? std::min(*wakeAt, ping) : ping;
            }
            std::array<pollfd, 2> descriptors {};
            descriptors[0] = { wakeDescriptor, POLLIN, 0 };
            nfds_t count = 1;
            const int sock = socketOpen ? mosquitto_socket(client) : -1;
            if (sock >= 0) {
                descriptors[1]
                    = { sock, static_cast<short>(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0 };
                count = 2;
            }
            int timeout = -1;
            if (wakeAt) {
                const auto left
                    = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
            }
            const int ready = ::poll(descriptors.data(), count, timeout);
            if (ready < 0 && errno != EINTR)
                break;
            if ((descriptors[0].revents & POLLIN) != 0) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto got = ::read(wakeDescriptor, &value, sizeof value);
                const std::lock_guard lock(mutex);
                wakePending = false;
            }
            if (!socketOpen) {
                if (Clock::now() >= nextAttempt)
                    Connect();
                continue;
            }
            int code = MOSQ_ERR_SUCCESS;
            if (count == 2 && (descriptors[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                code = mosquitto_loop_read(client, 1);
            if (code == MOSQ_ERR_SUCCESS && greetingPending)
                Greet();
            if (code == MOSQ_ERR_SUCCESS && count == 2 && (descriptors[1].revents & POLLOUT) != 0)
                code = mosquitto_loop_write(client, 1);
            if (code == MOSQ_ERR_SUCCESS) {
                code = mosquitto_loop_misc(client);
                if (Clock::now() >= lastOutgoing + settings.keepalive + std::chrono::seconds(1))
                    lastOutgoing = Clock::now();
            }
            if (code != MOSQ_ERR_SUCCESS) {
                const auto why = code == MOSQ_ERR_ERRNO
                    ? platform::SystemError::FromErrno("connection").Describe()
                    : std::string(mosquitto_strerror(code));
                // A refusal has already said why.
                const bool refused = !toldProblem.empty() && toldProblem.rfind("the broker refused", 0) == 0;
                CloseConnection(refused ? toldProblem : "connection lost: " + why);
            }
        }
        Goodbye();
    }
};

std::unique_ptr<MqttPublisher> MqttPublisher::Start(const MqttSettings& settings, std::string& error)
{
    if (const auto problem = CheckTopicPrefix(settings.names.prefix); !problem.empty()) {
        error = problem;
        return nullptr;
    }
    if (!settings.password.empty() && settings.user.empty()) {
        error = "an MQTT password needs a user name (--mqtt-user)";
        return nullptr;
    }
    InitialiseLibraryOnce();
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeDescriptor < 0) {
        error = platform::SystemError::FromErrno("eventfd").Describe();
        return nullptr;
    }
    // The process id keeps two readers of one machine from taking each other's session.
    const auto clientId = "zentio-thermo-read-" + settings.names.host + "-" + std::to_string(::getpid());
    state->client = mosquitto_new(clientId.c_str(), true, state.get());
    if (state->client == nullptr) {
        ::close(state->wakeDescriptor);
        error = "cannot make an MQTT client";
        return nullptr;
    }
    auto* client = state->client;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const auto statusTopic = StatusTopic(settings.names);
    mosquitto_will_set(client, statusTopic.c_str(), 7, "offline", kQos, true);
    if (!settings.user.empty())
        mosquitto_username_pw_set(
            client, settings.user.c_str(), settings.password.empty() ? nullptr : settings.password.c_str());
    mosquitto_connect_callback_set(
        client, [](mosquitto*, void* self, int code) { static_cast<State*>(self)->OnConnect(code); });
    mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* message) {
        if (message != nullptr)
            static_cast<State*>(self)->OnMessage(*message);
    });
    State* shared = state.get();
    state->worker = std::thread([shared] { shared->Run(); });
    return std::unique_ptr<MqttPublisher>(new MqttPublisher(std::move(state)));
}

MqttPublisher::MqttPublisher(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

MqttPublisher::~MqttPublisher()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->Wake();
    }
    m_state->worker.join();
    mosquitto_destroy(m_state->client);
    ::close(m_state->wakeDescriptor);
}

void MqttPublisher::DeviceArrived(const DeviceIdentity& device)
{
    const std::lock_guard lock(m_state->mutex);
    auto& entry = m_state->devices[device.node];
    entry = DeviceEntry {};
    entry.identity = device;
    m_state->Wake();
}

void MqttPublisher::DeviceRemoved(const DeviceIdentity& device)
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->devices.find(device.node);
    if (found == m_state->devices.end())
        return;
    found->second.present = false;
    found->second.announcePending = false;
    found->second.removalPending = true;
    m_state->Wake();
}

void MqttPublisher::Report(const DeviceIdentity& device, const Reading& reading)
{
    const std::lock_guard lock(m_state->mutex);
    auto [found, added] = m_state->devices.try_emplace(device.node);
    auto& entry = found->second;
    if (added || !entry.present) {
        entry = DeviceEntry {};
        entry.identity = device;
    }
    entry.latest = reading.celsius;
    // The thread is woken for the first reading of a second; later ones only replace it.
    if (!entry.readingPending || added) {
        entry.readingPending = true;
        m_state->Wake();
    }
}

void MqttPublisher::Flush()
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->connection.connected)
        return;
    const auto target = m_state->flushesDone + 1;
    m_state->flushRequested = true;
    m_state->Wake();
    m_state->stateChanged.wait_for(lock, kGoodbyeTimeout,
        [&] { return m_state->flushesDone >= target || !m_state->connection.connected; });
}

MqttConnectionState MqttPublisher::ConnectionState() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->connection;
}

bool MqttPublisher::WaitForState(
    const std::function<bool(const MqttConnectionState&)>& condition, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->stateChanged.wait_for(lock, timeout, [&] { return condition(m_state->connection); });
}

std::string MachineName()
{
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "localhost";
    return SafeTopicLevel(name.data());
}

std::string ReadPasswordFile(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the MQTT password file " + path + ": "
            + platform::SystemError::FromErrno("open").Describe();
        return {};
    }
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        error = "the MQTT password file " + path + " holds no password on its first line";
    return line;
}

} // namespace reader
