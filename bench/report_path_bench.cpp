// The road of a report as its user sees it: from the device node until the
// window has painted the reading the report brings. Every report of a run
// brings another reading and another title, so every report has something to
// paint. Baselines, reading the same nodes in the same run: bare blocking read
// loops, and hidapi's hidraw backend where the nodes can be opened by path.
// On a build machine the nodes are the stand-ins of the sysfs-like tree; where
// /dev/uhid can be used (as root in scripts/kernel-runner's guest) the same
// benchmarks run again on real hidraw nodes of uhid devices.

#include "bench/form_access.h"
#include "bench/plain_loop_rig.h"
#include "bench/process_stats.h"
#include "bench/report_nodes.h"
#include "bench/report_traffic.h"
#include "bench/sample_statistics.h"
#include "bench/window_rig.h"
#include "platform/base/linux/testing/loopback_port.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Baseline;
using bench::MonotonicNanoseconds;
using bench::NumberedReport;
using bench::ReportNodes;
using platform::linux_system::testing::FreeLoopbackPort;

constexpr Baseline kBaselines[] = { Baseline::BareReadLoop, Baseline::Hidapi, Baseline::Floor };
// Beside the baselines, on the plain loop: the console reader, and the controller under it alone.
constexpr bench::PlainReader kPlainReaders[] = { bench::PlainReader::Reader, bench::PlainReader::Controller };

using NodeMaker = std::unique_ptr<ReportNodes> (*)(int devices);

std::string CounterName(Baseline baseline, const char* figure)
{
    return std::string(bench::BaselineName(baseline)) + "_" + figure;
}

// Counts the reports whose reading the window painted before another report replaced it.
class ShownCounter {
public:
    void Handled(const NumberedReport& report)
    {
        m_waitingReading = bench::ReadingOf(report.number, report.device);
        m_waiting = true;
    }
    void Painted(const QString& text)
    {
        ++m_frames;
        if (m_waiting && bench::ReadingNumber(text) == m_waitingReading) {
            m_waiting = false;
            ++m_shown;
        }
    }
    [[nodiscard]] bool Waiting() const { return m_waiting; }
    [[nodiscard]] std::uint64_t Shown() const { return m_shown; }
    [[nodiscard]] std::uint64_t Frames() const { return m_frames; }

private:
    int m_waitingReading = 0;
    bool m_waiting = false;
    std::uint64_t m_shown = 0;
    std::uint64_t m_frames = 0;
};

void ReportLatency(benchmark::State& state, NodeMaker makeNodes, int samples)
{
    const auto nodes = makeNodes(1);
    for (auto _ : state) {
        for (const Baseline baseline : kBaselines) {
            if (!bench::BaselinePossible(baseline, *nodes))
                continue;
            std::vector<double> microseconds;
            std::binary_semaphore read(0);
            {
                bench::BaselineReaders readers(baseline, *nodes, [&](const NumberedReport& report) {
                    microseconds.push_back(
                        static_cast<double>(MonotonicNanoseconds() - report.sentNanoseconds) / 1e3);
                    read.release();
                });
                for (std::uint32_t number = 0; number < static_cast<std::uint32_t>(samples); ++number) {
                    NumberedReport report;
                    report.kelvins = bench::KelvinsOf(number, 0);
                    report.number = number;
                    report.sentNanoseconds = MonotonicNanoseconds();
                    nodes->Send(0, report);
                    read.acquire();
                }
            }
            state.counters[CounterName(baseline, "median_us")] = bench::Median(microseconds);
            state.counters[CounterName(baseline, "p99_us")] = bench::Percentile(microseconds, 0.99);
        }

        bench::WindowRig rig(*nodes);
        std::vector<double> microseconds;
        std::int64_t sent = 0;
        int expectedReading = -1;
        bool painted = false;
        bench::ReadingPaintWatch watch(rig.Form(), [&](const QString& text) {
            if (!painted && bench::ReadingNumber(text) == expectedReading) {
                microseconds.push_back(static_cast<double>(MonotonicNanoseconds() - sent) / 1e3);
                painted = true;
            }
        });
        for (std::uint32_t number = 0; number < static_cast<std::uint32_t>(samples); ++number) {
            NumberedReport report;
            report.kelvins = bench::KelvinsOf(number, 0);
            report.number = number;
            expectedReading = bench::ReadingOf(report.number, 0);
            painted = false;
            sent = MonotonicNanoseconds();
            report.sentNanoseconds = sent;
            nodes->Send(0, report);
            if (!rig.RunUntil([&] { return painted; })) {
                state.SkipWithError("a report was not painted");
                return;
            }
        }
        const double median = bench::Median(microseconds);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = bench::Percentile(microseconds, 0.99);
        for (const Baseline baseline : kBaselines) {
            const auto baselineMedian = state.counters.find(CounterName(baseline, "median_us"));
            if (baselineMedian != state.counters.end())
                state.counters[std::string("x_") + bench::BaselineName(baseline)]
                    = median / baselineMedian->second;
        }
    }
}

constexpr auto kFloodTime = std::chrono::seconds(2);

void ReportThroughput(benchmark::State& state, NodeMaker makeNodes, int devices)
{
    const auto nodes = makeNodes(devices);
    for (auto _ : state) {
        for (const Baseline baseline : kBaselines) {
            if (!bench::BaselinePossible(baseline, *nodes))
                continue;
            bench::BaselineReaders readers(baseline, *nodes);
            const auto start = std::chrono::steady_clock::now();
            bench::FloodWriters writers(*nodes);
            std::this_thread::sleep_for(kFloodTime);
            const auto received = readers.Received();
            const double seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            writers.Stop();
            state.counters[CounterName(baseline, "per_s")] = static_cast<double>(received) / seconds;
        }

        bench::WindowRig rig(*nodes);
        ShownCounter shown;
        rig.afterReport = [&](const NumberedReport& report) { shown.Handled(report); };
        bench::ReadingPaintWatch watch(rig.Form(), [&](const QString& text) { shown.Painted(text); });
        const auto before = rig.Reports();
        const auto start = std::chrono::steady_clock::now();
        double longestPass = 0;
        {
            bench::FloodWriters writers(*nodes);
            longestPass = rig.RunFor(kFloodTime);
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = static_cast<double>(rig.Reports() - before) / seconds;
        state.counters["reports_per_s"] = rate;
        state.counters["shown_per_s"] = static_cast<double>(shown.Shown()) / seconds;
        state.counters["frames_per_s"] = static_cast<double>(shown.Frames()) / seconds;
        state.counters["rate_x_bare"] = rate / state.counters["bare_per_s"];
        // The longest pass of the event loop while the reports flooded in: how long the window could not
        // answer.
        state.counters["longest_pass_ms"] = longestPass;
        rig.afterReport = nullptr;
    }
}

// Paints every reading a run shows once before the run, through device 0:
// the first paint of a text loads the fonts and fills the label's glyph
// images, a one-off cost of the program's first minute that a run of a few
// seconds would otherwise count as the cost of its reports.
bool WarmUp(bench::WindowRig& rig, ReportNodes& nodes)
{
    int expected = -1;
    bool painted = false;
    bench::ReadingPaintWatch watch(rig.Form(), [&](const QString& text) {
        if (bench::ReadingNumber(text) == expected)
            painted = true;
    });
    for (std::uint32_t number = 0; number < 100; ++number) {
        NumberedReport report;
        report.number = number;
        report.kelvins = bench::KelvinsOf(number, 0);
        expected = bench::ReadingOf(number, 0);
        painted = false;
        nodes.Send(0, report);
        if (!rig.RunUntil([&] { return painted; }))
            return false;
    }
    return true;
}

// What one reader of the paced reports did.
struct PacedFigures {
    std::uint64_t received = 0;
    std::int64_t cpuNanoseconds = 0;
};

void SetPacedCounters(
    benchmark::State& state, const std::string& prefix, const PacedFigures& figures, std::uint64_t sent)
{
    state.counters[prefix + "lost"] = static_cast<double>(sent - std::min(sent, figures.received));
    state.counters[prefix + "cpu_us"] = figures.received == 0
        ? 0
        : static_cast<double>(figures.cpuNanoseconds) / 1e3 / static_cast<double>(figures.received);
}

// Each device sends `rate` numbered reports a second for `duration`: the
// reports read and lost, and the CPU time of the process per report read (the
// senders' own time taken off).
void PacedReports(benchmark::State& state, NodeMaker makeNodes, int devices, int rate,
    std::chrono::seconds duration, bench::Readings readings)
{
    const auto nodes = makeNodes(devices);
    const auto grace = std::chrono::milliseconds(500);
    for (auto _ : state) {
        std::uint64_t sent = 0;
        for (const Baseline baseline : kBaselines) {
            if (!bench::BaselinePossible(baseline, *nodes))
                continue;
            PacedFigures figures;
            {
                bench::BaselineReaders readers(baseline, *nodes);
                const auto cpuBefore = bench::ProcessCpuNanoseconds();
                bench::PacedWriters writers(*nodes, rate, duration);
                writers.Join();
                sent = writers.Sent();
                const auto deadline = std::chrono::steady_clock::now() + grace;
                while (readers.Received() < sent && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                figures.received = readers.Received();
                figures.cpuNanoseconds
                    = bench::ProcessCpuNanoseconds() - cpuBefore - writers.CpuNanoseconds();
                if (baseline == Baseline::Floor)
                    state.counters["floor_longest_pass_ms"] = readers.LongestPassMilliseconds();
            }
            SetPacedCounters(state, std::string(bench::BaselineName(baseline)) + "_", figures, sent);
        }

        for (const bench::PlainReader plain : kPlainReaders) {
            PacedFigures figures;
            {
                bench::PlainLoopRig rig(plain, *nodes);
                const auto before = rig.Reports();
                const auto cpuBefore = bench::ProcessCpuNanoseconds();
                bench::PacedWriters writers(*nodes, rate, duration, readings);
                // Ends once every report sent has been handled, or half a second after the last was sent.
                const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(duration + grace);
                static_cast<void>(rig.RunUntilReports(before + writers.Sent(), timeout));
                writers.Join();
                sent = writers.Sent();
                figures.received = rig.Reports() - before;
                figures.cpuNanoseconds
                    = bench::ProcessCpuNanoseconds() - cpuBefore - writers.CpuNanoseconds();
            }
            SetPacedCounters(state, std::string(bench::PlainReaderName(plain)) + "_", figures, sent);
        }

        bench::WindowRig rig(*nodes);
        if (!WarmUp(rig, *nodes)) {
            state.SkipWithError("a reading of the warm-up was not painted");
            return;
        }
        // The window sits on the desktop while its user works elsewhere: no
        // field of it has the focus, so no cursor blinks and what the run
        // costs is the reports'. (A focused field's cursor costs two paints a
        // second with or without reports.)
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        ShownCounter shown;
        bool allShown = false;
        bench::PacedWriters* running = nullptr;
        const auto before = rig.Reports();
        const auto checkAllShown = [&] {
            allShown = running != nullptr && running->Finished() && rig.Reports() - before >= running->Sent()
                && !shown.Waiting();
        };
        rig.afterReport = [&](const NumberedReport& report) { shown.Handled(report); };
        bench::ReadingPaintWatch watch(rig.Form(), [&](const QString& text) {
            shown.Painted(text);
            checkAllShown();
        });
        PacedFigures figures;
        std::chrono::steady_clock::duration longestPass {};
        {
            const auto cpuBefore = bench::ProcessCpuNanoseconds();
            bench::PacedWriters writers(*nodes, rate, duration, readings);
            running = &writers;
            // Ends once every report sent has been painted; where reports were lost, or
            // where the reading stays, at the deadline. The longest pass of the loop
            // while reports come in: each pass is timed with its wait for the next
            // event, at most one report's interval while they come.
            const auto deadline = std::chrono::steady_clock::now() + duration + grace;
            // Wakes the waiting loop once, at the deadline: a timer that woke it
            // now and then would add its own passes to the program's CPU.
            QTimer atDeadline;
            atDeadline.setSingleShot(true);
            atDeadline.setTimerType(Qt::PreciseTimer);
            atDeadline.start(std::chrono::duration_cast<std::chrono::milliseconds>(duration + grace));
            for (auto now = std::chrono::steady_clock::now(); !allShown && now < deadline;) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                const auto passEnd = std::chrono::steady_clock::now();
                if (!writers.Finished())
                    longestPass = std::max(longestPass, passEnd - now);
                now = passEnd;
            }
            writers.Join();
            running = nullptr;
            sent = writers.Sent();
            figures.received = rig.Reports() - before;
            figures.cpuNanoseconds = bench::ProcessCpuNanoseconds() - cpuBefore - writers.CpuNanoseconds();
        }
        rig.afterReport = nullptr;
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["shown"] = static_cast<double>(shown.Shown());
        SetPacedCounters(state, "", figures, sent);
        // The kernel keeps 64 reports a node: a main thread away longer than their time loses reports.
        state.counters["longest_pass_ms"] = std::chrono::duration<double, std::milli>(longestPass).count();
        state.counters["pass_limit_ms"] = 64.0 * 1000.0 / rate;
        for (const Baseline baseline : kBaselines) {
            const auto baselineCpu = state.counters.find(CounterName(baseline, "cpu_us"));
            if (baselineCpu == state.counters.end() || baselineCpu->second <= 0)
                continue;
            const std::string ratio = std::string("cpu_x_") + bench::BaselineName(baseline);
            state.counters[ratio] = state.counters["cpu_us"] / baselineCpu->second;
            for (const bench::PlainReader plain : kPlainReaders) {
                const std::string prefix = std::string(bench::PlainReaderName(plain)) + "_";
                state.counters[prefix + ratio] = state.counters[prefix + "cpu_us"] / baselineCpu->second;
            }
        }
    }
}

// The console reader with its /metrics server listening on the loopback and
// `devices` devices that have reported once and then stay silent: the
// wake-ups of its threads (its main loop, the device readers, the server)
// over five seconds, from their voluntary context switches.
void ReaderIdle(benchmark::State& state, NodeMaker makeNodes, int devices)
{
    const auto nodes = makeNodes(devices);
    constexpr auto kIdleTime = std::chrono::seconds(5);
    for (auto _ : state) {
        // The reader's threads are the calling one and those it starts.
        const auto threadsBefore = bench::ThreadContextSwitches();
        reader::ExportOptions exports;
        exports.listen = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
        bench::PlainLoopRig rig(bench::PlainReader::Reader, *nodes, exports);
        for (int index = 0; index < devices; ++index) {
            NumberedReport report;
            report.device = static_cast<std::uint32_t>(index);
            report.kelvins = bench::KelvinsOf(0, report.device);
            nodes->Send(index, report);
        }
        if (!rig.RunUntilReports(static_cast<std::uint64_t>(devices), std::chrono::seconds(30))) {
            state.SkipWithError("the reader did not read a report of every device");
            return;
        }
        const int self = static_cast<int>(::gettid());
        const auto before = bench::ThreadContextSwitches();
        rig.RunFor(kIdleTime);
        const auto after = bench::ThreadContextSwitches();
        std::uint64_t others = 0;
        int threads = 0;
        for (const auto& [tid, switches] : after) {
            const auto found = before.find(tid);
            if (tid == self || found == before.end() || threadsBefore.contains(tid))
                continue;
            ++threads;
            others += switches.voluntary - found->second.voluntary;
        }
        // The main loop sleeps once, until the timer that ends the run: that wake-up is the run's own.
        const std::uint64_t main = after.at(self).voluntary - before.at(self).voluntary;
        const double seconds = std::chrono::duration<double>(kIdleTime).count();
        state.counters["reader_threads"] = threads + 1;
        state.counters["reader_main_wakeups_per_s"]
            = static_cast<double>(main - std::min<std::uint64_t>(main, 1)) / seconds;
        state.counters["reader_other_wakeups_per_s"] = static_cast<double>(others) / seconds;
    }
}

struct NodeKind {
    const char* name;
    NodeMaker make;
    int latencySamples;
};

struct PacedCase {
    int devices;
    int rate;
    int seconds;
    bench::Readings readings = bench::Readings::Changing;
};

// 1 x 1,000 and 8 x 1 a second for the CPU a report costs, and 1 x 1,000 with
// a reading that stays for what is left without the repaint; 1 x 8,000 (a
// high-speed device's limit) and 8 x 1,000 for loss; 8 x 8,000 beyond it.
constexpr PacedCase kPacedCases[] = { { 1, 1000, 3 }, { 1, 1000, 3, bench::Readings::Steady }, { 8, 1, 10 },
    { 1, 8000, 5 }, { 8, 1000, 5 }, { 8, 8000, 3 } };

const bool kRegistered = [] {
    std::vector<NodeKind> kinds { { "stand-in", bench::MakeStandInNodes, 2000 } };
    if (bench::KernelNodesPossible())
        kinds.push_back({ "hidraw", bench::MakeKernelNodes, 300 });
    for (const NodeKind& kind : kinds) {
        const std::string prefix = std::string("/") + kind.name;
        benchmark::RegisterBenchmark(
            ("ReportLatency" + prefix).c_str(), ReportLatency, kind.make, kind.latencySamples)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        for (const PacedCase paced : kPacedCases) {
            // Not beyond a high-speed device's limit on hidraw nodes, which are in a guest without KVM.
            if (paced.rate * paced.devices > 8000 && std::string(kind.name) == "hidraw")
                continue;
            const std::string name = "PacedReports" + prefix + "/" + std::to_string(paced.devices) + "x"
                + std::to_string(paced.rate) + "/" + std::to_string(paced.seconds) + "s"
                + (paced.readings == bench::Readings::Steady ? "/steady-reading" : "");
            benchmark::RegisterBenchmark(name.c_str(), PacedReports, kind.make, paced.devices, paced.rate,
                std::chrono::seconds(paced.seconds), paced.readings)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
        benchmark::RegisterBenchmark(("ReaderIdle" + prefix + "/8").c_str(), ReaderIdle, kind.make, 8)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        if (std::string(kind.name) == "stand-in") {
            for (const int devices : { 1, 8, 64 })
                benchmark::RegisterBenchmark(
                    ("ReportThroughput" + prefix + "/" + std::to_string(devices)).c_str(), ReportThroughput,
                    kind.make, devices)
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();

} // namespace
