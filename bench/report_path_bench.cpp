// The road of a report: a report written into a device node of the hidraw
// backend (over a sysfs-like tree) until hidDeviceData has set the title and
// `tem` of the real window. Baseline: the same reports read by bare blocking
// read loops on the same kind of node, in the same run.

#include "bench/sample_statistics.h"
#include "bench/window_rig.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <semaphore>
#include <sys/prctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace hidraw = platform::hid::hidraw;
using bench::MonotonicNanoseconds;
using bench::NumberedReport;

// Nodes of a tree of their own, each read by a thread in a blocking read loop.
class BareReaders {
public:
    explicit BareReaders(int devices)
        : m_received(static_cast<std::size_t>(devices))
        , m_gaps(static_cast<std::size_t>(devices))
    {
        for (int index = 0; index < devices; ++index) {
            m_tree.Add(bench::BenchDevice(static_cast<unsigned>(index)));
            m_nodes.push_back(m_tree.Opener()(m_tree.Node(static_cast<unsigned>(index))).Value());
        }
        for (int index = 0; index < devices; ++index)
            m_threads.emplace_back([this, index] { ReadLoop(index); });
    }

    ~BareReaders()
    {
        for (int index = 0; index < static_cast<int>(m_nodes.size()); ++index)
            m_tree.Unplug(static_cast<unsigned>(index)); // the read loops end at the hang-up
        for (auto& thread : m_threads)
            thread.join();
        for (int node : m_nodes)
            close(node);
    }

    bool Send(int index, const NumberedReport& report)
    {
        std::uint8_t bytes[bench::kReportDataBytes];
        std::memcpy(bytes, &report, sizeof bytes);
        return m_tree.Send(static_cast<unsigned>(index), std::span(bytes)) > 0;
    }

    // Called on the reading thread after each report.
    std::function<void(const NumberedReport& report)> afterReport;

    [[nodiscard]] std::uint64_t Received() const
    {
        std::uint64_t total = 0;
        for (const auto& count : m_received)
            total += count.load();
        return total;
    }
    [[nodiscard]] std::uint64_t Gaps() const
    {
        std::uint64_t total = 0;
        for (const auto& count : m_gaps)
            total += count.load();
        return total;
    }

private:
    void ReadLoop(int index)
    {
        std::uint32_t expected = 0;
        for (;;) {
            std::uint8_t bytes[bench::kReportDataBytes + 1];
            const ssize_t size = read(m_nodes[static_cast<std::size_t>(index)], bytes, sizeof bytes);
            if (size < static_cast<ssize_t>(bench::kReportDataBytes))
                return;
            NumberedReport report;
            std::memcpy(&report, bytes, sizeof report);
            if (report.number > expected)
                m_gaps[static_cast<std::size_t>(index)] += report.number - expected;
            expected = report.number + 1;
            ++m_received[static_cast<std::size_t>(index)];
            if (afterReport)
                afterReport(report);
        }
    }

    hidraw::testing::SysfsTree m_tree;
    std::vector<int> m_nodes;
    std::vector<std::atomic<std::uint64_t>> m_received;
    std::vector<std::atomic<std::uint64_t>> m_gaps;
    std::vector<std::thread> m_threads;
};

void BM_ReportLatency(benchmark::State& state)
{
    bench::WindowRig rig(1);
    BareReaders bare(1);
    std::vector<double> windowMicroseconds;
    std::vector<double> bareMicroseconds;
    std::int64_t windowDone = 0;
    rig.afterReport = [&](const NumberedReport& report) {
        windowDone = MonotonicNanoseconds();
        windowMicroseconds.push_back(static_cast<double>(windowDone - report.sentNanoseconds) / 1e3);
    };
    std::binary_semaphore bareDone(0);
    bare.afterReport = [&](const NumberedReport& report) {
        bareMicroseconds.push_back(
            static_cast<double>(MonotonicNanoseconds() - report.sentNanoseconds) / 1e3);
        bareDone.release();
    };

    std::uint32_t number = 0;
    for (auto _ : state) {
        NumberedReport report;
        report.kelvins = 273 + number % 50;
        report.number = number++;
        const std::uint64_t before = rig.Reports();
        report.sentNanoseconds = MonotonicNanoseconds();
        rig.Send(0, report);
        if (!rig.RunUntil([&] { return rig.Reports() > before; })) {
            state.SkipWithError("a report did not reach the window");
            return;
        }
        // The repaint that the new texts asked for, before the next report.
        rig.RunWaiting();

        report.sentNanoseconds = MonotonicNanoseconds();
        bare.Send(0, report);
        bareDone.acquire();
    }
    const double median = bench::Median(windowMicroseconds);
    const double bareMedian = bench::Median(bareMicroseconds);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = bench::Percentile(windowMicroseconds, 0.99);
    state.counters["bare_median_us"] = bareMedian;
    state.counters["bare_p99_us"] = bench::Percentile(bareMicroseconds, 0.99);
    state.counters["median_ratio"] = median / bareMedian;
}
BENCHMARK(BM_ReportLatency)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Writer threads, each sending numbered reports to its share of the devices
// as fast as their queues take them; a report the queue refuses is lost, as
// the kernel drops a report when an open hidraw file holds 63 unread ones.
class FloodWriters {
public:
    template <class Sink> FloodWriters(int devices, Sink& sink)
    {
        const int writers = std::min(devices, 8);
        for (int writer = 0; writer < writers; ++writer) {
            m_threads.emplace_back([this, &sink, devices, writers, writer] {
                std::vector<std::uint32_t> numbers(static_cast<std::size_t>(devices));
                while (!m_stop.load()) {
                    bool anyTaken = false;
                    for (int index = writer; index < devices; index += writers) {
                        NumberedReport report;
                        report.number = numbers[static_cast<std::size_t>(index)]++;
                        report.device = static_cast<std::uint32_t>(index);
                        if (sink.Send(index, report))
                            anyTaken = true;
                        else
                            ++m_refused;
                    }
                    if (!anyTaken)
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
        }
    }
    ~FloodWriters() { Stop(); }

    void Stop()
    {
        m_stop = true;
        for (auto& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    [[nodiscard]] std::uint64_t Refused() const { return m_refused.load(); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<std::uint64_t> m_refused = 0;
    std::vector<std::thread> m_threads;
};

// Counts, per device, the reports that reached the window and the numbers skipped.
class GapCounter {
public:
    explicit GapCounter(int devices)
        : m_expected(static_cast<std::size_t>(devices))
    {
    }
    void Count(const NumberedReport& report)
    {
        auto& expected = m_expected.at(report.device);
        if (report.number > expected)
            m_gaps += report.number - expected;
        expected = report.number + 1;
        ++m_received;
    }
    [[nodiscard]] std::uint64_t Received() const { return m_received; }
    [[nodiscard]] std::uint64_t Gaps() const { return m_gaps; }

private:
    std::vector<std::uint32_t> m_expected;
    std::uint64_t m_received = 0;
    std::uint64_t m_gaps = 0;
};

constexpr auto kFloodTime = std::chrono::seconds(2);

void BM_ReportThroughput(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    bench::WindowRig rig(devices);
    GapCounter window(devices);
    rig.afterReport = [&](const NumberedReport& report) { window.Count(report); };
    double windowRate = 0;
    double bareRate = 0;
    double longestPass = 0;
    std::uint64_t windowRefused = 0;
    for (auto _ : state) {
        {
            FloodWriters writers(devices, rig);
            const auto start = std::chrono::steady_clock::now();
            longestPass = rig.RunFor(kFloodTime);
            const auto received = window.Received();
            const double seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            windowRate = static_cast<double>(received) / seconds;
            writers.Stop();
            windowRefused = writers.Refused();
            rig.RunWaiting();
        }
        {
            BareReaders bare(devices);
            FloodWriters writers(devices, bare);
            std::this_thread::sleep_for(kFloodTime);
            bareRate
                = static_cast<double>(bare.Received()) / std::chrono::duration<double>(kFloodTime).count();
        }
    }
    state.counters["reports_per_s"] = windowRate;
    state.counters["bare_per_s"] = bareRate;
    state.counters["rate_ratio"] = windowRate / bareRate;
    // The longest pass of the event loop while the reports flooded in.
    state.counters["longest_pass_ms"] = longestPass;
    // Every report the window missed must be one the queue refused: nothing is lost inside the program.
    state.counters["window_gaps"] = static_cast<double>(window.Gaps());
    state.counters["queue_refused"] = static_cast<double>(windowRefused);
}
BENCHMARK(BM_ReportThroughput)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

// Writer threads, one per device, each sending at a fixed rate on a schedule
// of absolute deadlines.
class PacedWriters {
public:
    template <class Sink>
    PacedWriters(int devices, int reportsPerSecond, std::chrono::seconds duration, Sink& sink)
    {
        const std::int64_t period = 1'000'000'000 / reportsPerSecond;
        const std::uint32_t count = static_cast<std::uint32_t>(reportsPerSecond * duration.count());
        for (int index = 0; index < devices; ++index) {
            m_threads.emplace_back([this, &sink, index, period, count] {
                prctl(PR_SET_TIMERSLACK, 1UL);
                timespec next {};
                clock_gettime(CLOCK_MONOTONIC, &next);
                for (std::uint32_t number = 0; number < count; ++number) {
                    NumberedReport report;
                    report.number = number;
                    report.device = static_cast<std::uint32_t>(index);
                    report.sentNanoseconds = MonotonicNanoseconds();
                    if (!sink.Send(index, report))
                        ++m_refused;
                    next.tv_nsec += period;
                    while (next.tv_nsec >= 1'000'000'000) {
                        next.tv_nsec -= 1'000'000'000;
                        ++next.tv_sec;
                    }
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                }
                ++m_finished;
            });
        }
    }
    ~PacedWriters()
    {
        for (auto& thread : m_threads)
            thread.join();
    }
    [[nodiscard]] bool Finished() const { return m_finished.load() == static_cast<int>(m_threads.size()); }
    [[nodiscard]] std::uint64_t Refused() const { return m_refused.load(); }

private:
    std::atomic<int> m_finished = 0;
    std::atomic<std::uint64_t> m_refused = 0;
    std::vector<std::thread> m_threads;
};

// 8 devices x 8,000 reports per second, a high-speed USB device's limit.
void BM_NoLossAtEightDevicesFullSpeed(benchmark::State& state)
{
    constexpr int kDevices = 8;
    constexpr int kRate = 8000;
    constexpr auto kDuration = std::chrono::seconds(3);
    constexpr auto kSent = static_cast<std::uint64_t>(kDevices) * kRate * kDuration.count();
    bench::WindowRig rig(kDevices);
    GapCounter window(kDevices);
    std::uint32_t lastNumbers[kDevices] = {};
    rig.afterReport = [&](const NumberedReport& report) {
        window.Count(report);
        lastNumbers[report.device] = report.number;
    };
    std::uint64_t refused = 0;
    std::uint64_t bareGaps = 0;
    std::uint64_t bareReceived = 0;
    for (auto _ : state) {
        {
            PacedWriters writers(kDevices, kRate, kDuration, rig);
            rig.RunUntil([&] { return writers.Finished(); }, std::chrono::seconds(60));
            rig.RunUntil([&] { return window.Received() + window.Gaps() >= kSent; }, std::chrono::seconds(5));
            refused = writers.Refused();
        }
        {
            BareReaders bare(kDevices);
            {
                PacedWriters writers(kDevices, kRate, kDuration, bare);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            bareGaps = bare.Gaps();
            bareReceived = bare.Received();
        }
    }
    // Reports lost at the end of a device's run show as a missing tail, not as a gap.
    std::uint64_t missingTail = 0;
    for (std::uint32_t last : lastNumbers)
        missingTail += kRate * kDuration.count() - 1 - last;
    state.counters["sent"] = static_cast<double>(kSent);
    state.counters["received"] = static_cast<double>(window.Received());
    state.counters["lost"] = static_cast<double>(window.Gaps() + missingTail);
    state.counters["queue_refused"] = static_cast<double>(refused);
    state.counters["bare_received"] = static_cast<double>(bareReceived);
    state.counters["bare_lost"] = static_cast<double>(bareGaps + (kSent - bareReceived - bareGaps));
}
BENCHMARK(BM_NoLossAtEightDevicesFullSpeed)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
