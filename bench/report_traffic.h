#pragma once

#include "bench/report_nodes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

class HandOffFloor;

// The reading the window shows for report `number` of device `device`: every
// report of a run shows a reading and a title other than the one before it, the
// first one too (the window starts at 0 °C), also where several devices send
// their reports of the same number at once.
[[nodiscard]] constexpr int ReadingOf(std::uint32_t number, std::uint32_t device)
{
    return static_cast<int>((number + 13 * device + 1) % 100);
}
[[nodiscard]] constexpr std::uint32_t KelvinsOf(std::uint32_t number, std::uint32_t device)
{
    return 273 + static_cast<std::uint32_t>(ReadingOf(number, device));
}

// Whether the reports of a run bring a new reading each, or all the same one
// (the title still changes): the second leaves the window nothing to repaint.
enum class Readings { Changing, Steady };

// Writer threads, one per device, each sending numbered reports at a fixed rate
// on a schedule of absolute deadlines.
class PacedWriters {
public:
    PacedWriters(ReportNodes& nodes, int reportsPerSecond, std::chrono::seconds duration,
        Readings readings = Readings::Changing);
    ~PacedWriters() { Join(); }
    PacedWriters(const PacedWriters&) = delete;
    PacedWriters& operator=(const PacedWriters&) = delete;

    void Join();
    [[nodiscard]] bool Finished() const { return m_finished.load() == static_cast<int>(m_threads.size()); }
    [[nodiscard]] std::uint64_t Sent() const { return m_sent; }
    [[nodiscard]] std::uint64_t Refused() const { return m_refused.load(); }
    // CPU time the writer threads used, sending included: to be taken off the process's.
    [[nodiscard]] std::int64_t CpuNanoseconds() const { return m_cpu.load(); }

private:
    std::uint64_t m_sent;
    std::atomic<int> m_finished = 0;
    std::atomic<std::uint64_t> m_refused = 0;
    std::atomic<std::int64_t> m_cpu = 0;
    std::vector<std::thread> m_threads;
};

// Writer threads, each sending numbered reports to its share of the devices as
// fast as their queues take them until stopped.
class FloodWriters {
public:
    explicit FloodWriters(ReportNodes& nodes);
    ~FloodWriters() { Stop(); }
    FloodWriters(const FloodWriters&) = delete;
    FloodWriters& operator=(const FloodWriters&) = delete;

    void Stop();
    [[nodiscard]] std::int64_t CpuNanoseconds() const { return m_cpu.load(); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<std::int64_t> m_cpu = 0;
    std::vector<std::thread> m_threads;
};

// The baselines that read the same nodes as the window.
enum class Baseline {
    BareReadLoop, // a thread per node in a blocking read(2) loop
    Hidapi, // a thread per node: hid_open_path, then hid_read in a loop (hidapi's hidraw backend)
    Floor, // the hand-off's own floor (HandOffFloor): a reader per node, one main thread
};

[[nodiscard]] const char* BaselineName(Baseline baseline);
// Whether the baseline can read these nodes (hidapi needs a path to open).
[[nodiscard]] bool BaselinePossible(Baseline baseline, const ReportNodes& nodes);

// A reader thread per node, counting the reports it reads; each loop ends at
// a stop report, which the destructor sends.
class BaselineReaders {
public:
    // `afterReport` is called on the reading thread after each report.
    BaselineReaders(Baseline baseline, ReportNodes& nodes,
        std::function<void(const NumberedReport& report)> afterReport = {});
    ~BaselineReaders();
    BaselineReaders(const BaselineReaders&) = delete;
    BaselineReaders& operator=(const BaselineReaders&) = delete;

    [[nodiscard]] std::uint64_t Received() const { return m_received.load(); }
    // The floor's longest main-thread pass in milliseconds; 0 for the other baselines.
    [[nodiscard]] double LongestPassMilliseconds() const;

private:
    struct Node;
    void ReadLoop(Node& node);

    ReportNodes& m_nodes;
    std::function<void(const NumberedReport& report)> m_afterReport;
    std::vector<std::unique_ptr<Node>> m_readNodes;
    std::atomic<std::uint64_t> m_received = 0;
    std::vector<std::thread> m_threads;
    std::unique_ptr<HandOffFloor> m_floor;
};

// CPU time of the whole process and of the calling thread, in nanoseconds.
[[nodiscard]] std::int64_t ProcessCpuNanoseconds();
[[nodiscard]] std::int64_t CallingThreadCpuNanoseconds();

} // namespace bench
