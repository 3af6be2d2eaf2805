#include "bench/report_traffic.h"

#include "bench/handoff_floor.h"

#include <cstring>
#include <span>
#include <stdexcept>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#if ZENTIO_BENCH_HIDAPI
#include <hidapi/hidapi.h>
#endif

namespace bench {

namespace {

constexpr std::uint32_t kStopNumber = 0xFFFFFFFF;

std::int64_t CpuClock(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::int64_t ProcessCpuNanoseconds()
{
    return CpuClock(CLOCK_PROCESS_CPUTIME_ID);
}

std::int64_t CallingThreadCpuNanoseconds()
{
    return CpuClock(CLOCK_THREAD_CPUTIME_ID);
}

PacedWriters::PacedWriters(
    ReportNodes& nodes, int reportsPerSecond, std::chrono::seconds duration, Readings readings)
{
    const std::int64_t period = 1'000'000'000 / reportsPerSecond;
    const auto count = static_cast<std::uint32_t>(reportsPerSecond * duration.count());
    m_sent = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(nodes.Count());
    for (int index = 0; index < nodes.Count(); ++index) {
        m_threads.emplace_back([this, &nodes, index, period, count, readings] {
            prctl(PR_SET_TIMERSLACK, 1UL);
            timespec next {};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (std::uint32_t number = 0; number < count; ++number) {
                NumberedReport report;
                report.number = number;
                report.device = static_cast<std::uint32_t>(index);
                report.kelvins = KelvinsOf(readings == Readings::Changing ? number : 0, report.device);
                report.sentNanoseconds = MonotonicNanoseconds();
                if (!nodes.Send(index, report))
                    ++m_refused;
                next.tv_nsec += period;
                while (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            m_cpu += CallingThreadCpuNanoseconds();
            ++m_finished;
        });
    }
}

void PacedWriters::Join()
{
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

FloodWriters::FloodWriters(ReportNodes& nodes)
{
    const int devices = nodes.Count();
    const int writers = std::min(devices, 8);
    for (int writer = 0; writer < writers; ++writer) {
        m_threads.emplace_back([this, &nodes, devices, writers, writer] {
            std::vector<std::uint32_t> numbers(static_cast<std::size_t>(devices));
            while (!m_stop.load()) {
                bool anyTaken = false;
                for (int index = writer; index < devices; index += writers) {
                    NumberedReport report;
                    auto& number = numbers[static_cast<std::size_t>(index)];
                    report.number = number;
                    report.device = static_cast<std::uint32_t>(index);
                    report.kelvins = KelvinsOf(report.number, report.device);
                    if (nodes.Send(index, report)) {
                        anyTaken = true;
                        ++number;
                    }
                }
                if (!anyTaken)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            m_cpu += CallingThreadCpuNanoseconds();
        });
    }
}

void FloodWriters::Stop()
{
    m_stop = true;
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

const char* BaselineName(Baseline baseline)
{
    switch (baseline) {
    case Baseline::BareReadLoop:
        return "bare";
    case Baseline::Hidapi:
        return "hidapi";
    case Baseline::Floor:
        return "floor";
    }
    return "";
}

bool BaselinePossible(Baseline baseline, const ReportNodes& nodes)
{
    if (baseline != Baseline::Hidapi)
        return true;
#if ZENTIO_BENCH_HIDAPI
    return !nodes.NodePath(0).empty();
#else
    (void)nodes;
    return false;
#endif
}

struct BaselineReaders::Node {
    int index = 0;
    int descriptor = -1;
#if ZENTIO_BENCH_HIDAPI
    hid_device* hidapi = nullptr;
#endif
    std::atomic<bool> ended = false;

    // Reads one report; fewer bytes than a report when the node failed.
    int Read(std::uint8_t* bytes, std::size_t size) const
    {
#if ZENTIO_BENCH_HIDAPI
        if (hidapi != nullptr)
            return hid_read(hidapi, bytes, size);
#endif
        return static_cast<int>(read(descriptor, bytes, size));
    }
};

BaselineReaders::BaselineReaders(
    Baseline baseline, ReportNodes& nodes, std::function<void(const NumberedReport& report)> afterReport)
    : m_nodes(nodes)
    , m_afterReport(std::move(afterReport))
{
#if ZENTIO_BENCH_HIDAPI
    if (baseline == Baseline::Hidapi)
        hid_init();
#endif
    for (int index = 0; index < nodes.Count(); ++index) {
        auto node = std::make_unique<Node>();
        node->index = index;
#if ZENTIO_BENCH_HIDAPI
        if (baseline == Baseline::Hidapi) {
            node->hidapi = hid_open_path(nodes.NodePath(index).c_str());
            if (node->hidapi == nullptr)
                throw std::runtime_error("hid_open_path " + nodes.NodePath(index) + " failed");
        }
#endif
        if (baseline != Baseline::Hidapi)
            node->descriptor = nodes.OpenNode(index);
        m_readNodes.push_back(std::move(node));
    }
    if (baseline == Baseline::Floor) {
        std::vector<int> descriptors;
        for (const auto& node : m_readNodes)
            descriptors.push_back(node->descriptor);
        m_floor = std::make_unique<HandOffFloor>(
            std::move(descriptors), kReportDataBytes,
            [this](std::size_t /*node*/, std::span<const std::uint8_t> bytes) {
                if (bytes.size() < kReportDataBytes)
                    return false;
                NumberedReport report;
                std::memcpy(&report, bytes.data(), sizeof report);
                if (report.number == kStopNumber)
                    return false;
                ++m_received;
                if (m_afterReport)
                    m_afterReport(report);
                return true;
            },
            [this](std::size_t index) { m_readNodes[index]->ended = true; });
        return;
    }
    for (auto& node : m_readNodes)
        m_threads.emplace_back([this, &node = *node] { ReadLoop(node); });
}

BaselineReaders::~BaselineReaders()
{
    // A stop report can itself be lost on a full queue: send it until every loop has seen one.
    NumberedReport stop;
    stop.number = kStopNumber;
    for (bool allEnded = false; !allEnded;) {
        allEnded = true;
        for (const auto& node : m_readNodes) {
            if (!node->ended.load()) {
                allEnded = false;
                m_nodes.Send(node->index, stop);
            }
        }
        if (!allEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& thread : m_threads)
        thread.join();
    m_floor.reset();
    for (const auto& node : m_readNodes) {
#if ZENTIO_BENCH_HIDAPI
        if (node->hidapi != nullptr)
            hid_close(node->hidapi);
#endif
        if (node->descriptor >= 0)
            close(node->descriptor);
    }
}

double BaselineReaders::LongestPassMilliseconds() const
{
    return m_floor ? static_cast<double>(m_floor->LongestPassNanoseconds()) / 1e6 : 0.0;
}

void BaselineReaders::ReadLoop(Node& node)
{
    for (;;) {
        std::uint8_t bytes[kReportDataBytes + 1];
        const int size = node.Read(bytes, sizeof bytes);
        if (size < static_cast<int>(kReportDataBytes))
            break;
        NumberedReport report;
        std::memcpy(&report, bytes, sizeof report);
        if (report.number == kStopNumber)
            break;
        ++m_received;
        if (m_afterReport)
            m_afterReport(report);
    }
    node.ended = true;
}

} // namespace bench
