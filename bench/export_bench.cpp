// The reader's /metrics: one request with N devices through the real server on
// the loopback, beside the formatting alone; and the wake-ups of the server's
// and the textfile writer's threads while nothing happens.

#include "bench/process_stats.h"
#include "platform/base/linux/testing/loopback_port.h"
#include "reader/metrics_server.h"
#include "reader/mqtt_publisher.h"
#include "reader/prometheus_exposition.h"
#include "reader/textfile_output.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <httplib.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::linux_system::testing::FreeLoopbackPort;

reader::DeviceIdentity Device(int index)
{
    reader::DeviceIdentity identity;
    identity.node = "16c0_05df_1-" + std::to_string(index);
    identity.device = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + identity.node + "/1-2:1.0";
    identity.vendorId = 0x16C0;
    identity.productId = 0x05DF;
    identity.product = "Zentio thermometer";
    identity.serial = "SN" + std::to_string(index);
    return identity;
}

reader::Reading ReadingOf(std::uint32_t kelvins)
{
    reader::Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.kelvins = kelvins;
    reading.celsius = static_cast<std::int64_t>(kelvins) - 273;
    return reading;
}

void BM_FormatExposition(benchmark::State& state)
{
    reader::MetricsSnapshot snapshot;
    for (int i = 0; i < state.range(0); ++i)
        snapshot.Report(Device(i), ReadingOf(290));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = reader::FormatExposition(snapshot);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FormatExposition)->Arg(1)->Arg(64);

// One GET /metrics (the client asks to keep the connection; the server closes
// it): the connection, the request, the snapshot's copy under the lock, the
// formatting and the response.
void BM_MetricsRequest(benchmark::State& state)
{
    std::string error;
    auto server = reader::MetricsServer::Start({ "127.0.0.1", FreeLoopbackPort(), false }, error);
    if (!server) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < state.range(0); ++i)
        server->Report(Device(i), ReadingOf(290));
    httplib::Client client("127.0.0.1", server->Port());
    client.set_keep_alive(true);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto response = client.Get("/metrics");
        if (!response || response->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
        bytes = response->body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsRequest)->Arg(1)->Arg(64)->UseRealTime();

// The reports' side of the lock: one Report() into the server's snapshot.
void BM_MetricsReport(benchmark::State& state)
{
    std::string error;
    auto server = reader::MetricsServer::Start({ "127.0.0.1", FreeLoopbackPort(), false }, error);
    if (!server) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<reader::DeviceIdentity> devices;
    for (int i = 0; i < 64; ++i) {
        devices.push_back(Device(i));
        server->DeviceArrived(devices.back());
    }
    const auto reading = ReadingOf(290);
    std::size_t index = 0;
    for (auto _ : state) {
        server->Report(devices[index], reading);
        index = (index + 1) % devices.size();
    }
}
BENCHMARK(BM_MetricsReport);

// The same for the textfile, whose writer thread takes the change at most once a second.
void BM_TextfileReport(benchmark::State& state)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("zentio-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        std::string error;
        auto output = reader::TextfileOutput::Start((folder / "zentio.prom").string(), error);
        if (!output) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto device = Device(0);
        const auto reading = ReadingOf(290);
        for (auto _ : state)
            output->Report(device, reading);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TextfileReport);

// And for MQTT, with the broker away: the report is noted, the thread is not woken again.
void BM_MqttReport(benchmark::State& state)
{
    reader::MqttSettings settings;
    settings.broker = { "127.0.0.1", FreeLoopbackPort() };
    settings.names = { "zentio-thermo", "bench" };
    std::string error;
    auto publisher = reader::MqttPublisher::Start(settings, error);
    if (!publisher) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto device = Device(0);
    const auto reading = ReadingOf(290);
    for (auto _ : state)
        publisher->Report(device, reading);
}
BENCHMARK(BM_MqttReport);

// Voluntary context switches of every thread but the benchmark's own over
// five idle seconds: a listening server and a textfile writer after a scrape
// and a write.
void BM_IdleWakeups(benchmark::State& state)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("zentio-export-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        std::string error;
        auto server = reader::MetricsServer::Start({ "127.0.0.1", FreeLoopbackPort(), false }, error);
        auto textfile = reader::TextfileOutput::Start((folder / "zentio.prom").string(), error);
        if (!server || !textfile) {
            state.SkipWithError(error.c_str());
            break;
        }
        server->Report(Device(0), ReadingOf(290));
        textfile->Report(Device(0), ReadingOf(290));
        textfile->Flush();
        // One scrape, its connection closed or kept open as Prometheus keeps it.
        const bool keptAlive = state.range(0) != 0;
        httplib::Client client("127.0.0.1", server->Port());
        client.set_keep_alive(keptAlive);
        benchmark::DoNotOptimize(client.Get("/metrics"));
        if (!keptAlive)
            std::this_thread::sleep_for(1s);
        const int self = static_cast<int>(::gettid());
        const auto before = bench::ThreadContextSwitches();
        std::this_thread::sleep_for(5s);
        const auto after = bench::ThreadContextSwitches();
        std::uint64_t wakeups = 0;
        for (const auto& [tid, switches] : after) {
            const auto found = before.find(tid);
            if (tid != self && found != before.end())
                wakeups += switches.voluntary - found->second.voluntary;
        }
        state.counters["threads"] = static_cast<double>(after.size() - 1);
        state.counters["wakeups_per_second"] = static_cast<double>(wakeups) / 5.0;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IdleWakeups)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
