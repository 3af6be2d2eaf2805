#include "reader/metrics_server.h"

#include "reader/prometheus_exposition.h"

#include <chrono>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace reader {

namespace {

// Enough for a scraper or two and a person's browser; each holds a
// thread while its connection is kept alive.
constexpr std::size_t kWorkerThreads = 4;
constexpr std::chrono::seconds kConnectionTimeout { 5 };
constexpr std::chrono::seconds kAcceptWakeInterval { 1 };

// Why the address cannot be bound, found with a socket of our own: the
// HTTP library tells only that it failed.
std::string BindFailure(const ListenAddress& address)
{
    const int family = address.ipv6 ? AF_INET6 : AF_INET;
    const SOCKET sock = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET)
        return "socket: Winsock error " + std::to_string(::WSAGetLastError());
    const BOOL yes = TRUE;
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_storage storage {};
    int length = 0;
    bool parsed = false;
    if (address.ipv6) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(address.port);
        parsed = ::inet_pton(AF_INET6, address.host.c_str(), &ipv6.sin6_addr) == 1;
        length = sizeof ipv6;
    } else {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(address.port);
        parsed = ::inet_pton(AF_INET, address.host.c_str(), &ipv4.sin_addr) == 1;
        length = sizeof ipv4;
    }
    std::string why;
    if (!parsed) {
        why = "not a numeric address";
    } else if (::bind(sock, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        const int code = ::WSAGetLastError();
        switch (code) {
        case WSAEADDRINUSE:
            why = "the address is already in use";
            break;
        case WSAEACCES:
            why = "the address is already in use or not allowed";
            break;
        case WSAEADDRNOTAVAIL:
            why = "no such address on this machine";
            break;
        default:
            why = "bind: Winsock error " + std::to_string(code);
        }
    } else if (::listen(sock, 1) != 0) {
        why = "listen: Winsock error " + std::to_string(::WSAGetLastError());
    } else {
        why = "the HTTP server could not listen there";
    }
    ::closesocket(sock);
    return why;
}

} // namespace

struct MetricsServer::State {
    ListenAddress address;
    httplib::Server server;
    std::thread listener;

    std::mutex mutex;
    MetricsSnapshot snapshot;

    std::string Exposition()
    {
        MetricsSnapshot copy;
        {
            const std::lock_guard lock(mutex);
            copy = snapshot;
        }
        return FormatExposition(copy);
    }
};

std::unique_ptr<MetricsServer> MetricsServer::Start(const ListenAddress& address, std::string& error)
{
    auto state = std::make_unique<State>();
    state->address = address;
    auto& server = state->server;
    // NOTE: the library's default pool has a thread per core. On Windows
    // SO_REUSEADDR would let a second reader bind the same port and take
    // scrapes from the first; SO_EXCLUSIVEADDRUSE makes its bind fail instead,
    // and a restarted reader still binds while old connections sit in TIME_WAIT.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_socket_options([](SOCKET sock) {
        const BOOL yes = TRUE;
        ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    // NOTE: on Windows the accept loop always waits in select() for this long
    // before it looks whether stop() closed the socket (a zero interval would
    // make it spin), 10 ms by default: 100 wake-ups a second while idle. One
    // second is one wake-up a second, and stop() ends the loop within it.
    server.set_idle_interval(kAcceptWakeInterval);
    server.set_address_family(address.ipv6 ? AF_INET6 : AF_INET);
    // The response goes out as a header write and a body write: with Nagle's
    // algorithm the body waits for the client's delayed ACK of the header,
    // 20 to 40 ms on a kept-alive connection.
    server.set_tcp_nodelay(true);
    // NOTE: one request per connection. The library waits for a kept-alive
    // connection's next request by polling it every 10 ms, 170 wake-ups a second
    // for the 5 s it keeps it; a scraper that comes every 15 s or more gains
    // nothing from keeping the connection, and closing it keeps the threads asleep.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(kConnectionTimeout.count());
    server.set_read_timeout(kConnectionTimeout);
    server.set_write_timeout(kConnectionTimeout);
    State* shared = state.get();
    server.Get("/metrics", [shared](const httplib::Request&, httplib::Response& response) {
        response.set_content(shared->Exposition(), std::string(kExpositionContentType));
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "zentio-thermo-read: the readings are at /metrics\n", "text/plain; charset=utf-8");
    });

    if (!server.bind_to_port(address.host, address.port)) {
        error = "cannot listen on " + DescribeListenAddress(address) + ": " + BindFailure(address);
        return nullptr;
    }
    state->listener = std::thread([shared] { shared->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, which the thread's first
    // step sets going: wait for it, so that the destructor's stop() always ends it.
    while (!server.is_running())
        std::this_thread::yield();
    return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(state)));
}

MetricsServer::MetricsServer(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

MetricsServer::~MetricsServer()
{
    m_state->server.stop();
    if (m_state->listener.joinable())
        m_state->listener.join();
}

std::uint16_t MetricsServer::Port() const
{
    return m_state->address.port;
}

void MetricsServer::DeviceArrived(const DeviceIdentity& device)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->snapshot.DeviceArrived(device);
}

void MetricsServer::DeviceRemoved(const DeviceIdentity& device)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->snapshot.DeviceRemoved(device);
}

void MetricsServer::Report(const DeviceIdentity& device, const Reading& reading)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->snapshot.Report(device, reading);
}

void MetricsServer::CorrectionChanged(std::int32_t correction)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->snapshot.CorrectionChanged(correction);
}

} // namespace reader
