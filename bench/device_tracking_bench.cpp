// Device tracking with the real window over the hidraw backend and a
// sysfs-like tree: the rebuild of hidDeviceChange, a scan that finds nothing
// changed, and what the held devices cost while they are silent.

#include "bench/process_stats.h"
#include "bench/sample_statistics.h"
#include "bench/window_rig.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/widgets.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::ReaderWake;

// Milliseconds of one hidDeviceChange of the window in `rig`, once its
// readers have had the time to reach their wait.
double RebuildMilliseconds(bench::WindowRig& rig)
{
    rig.RunFor(std::chrono::milliseconds(20));
    QElapsedTimer timer;
    timer.start();
    rig.Form().hidDeviceChange(nullptr);
    const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    rig.RunWaiting();
    return milliseconds;
}

// hidDeviceChange with N held devices, each with a reader waiting in its read:
// every device is released (its reader stopped and waited for) and taken again.
// Baseline: the same with readers that see their stop only between slices of 100 ms.
void BM_Rebuild(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    bench::WindowRig rig(devices);
    std::vector<double> samples;
    for (auto _ : state) {
        const double milliseconds = RebuildMilliseconds(rig);
        samples.push_back(milliseconds);
        state.SetIterationTime(milliseconds / 1e3);
        if (rig.Form().ListBox1->Count() != devices) {
            state.SkipWithError("the rebuild did not take every device again");
            return;
        }
    }
    // The baseline is slow (about 50 ms a device): a few rebuilds suffice.
    std::vector<double> baseline;
    {
        bench::WindowRig sliced(devices, ReaderWake::InSlices);
        for (int round = 0; round < 3; ++round)
            baseline.push_back(RebuildMilliseconds(sliced));
    }
    const double median = bench::Median(samples);
    const double baselineMedian = bench::Median(baseline);
    state.counters["median_ms"] = median;
    state.counters["per_device_us"] = median * 1e3 / devices;
    state.counters["sliced_ms"] = baselineMedian;
    state.counters["ratio"] = median / baselineMedian;
}
BENCHMARK(BM_Rebuild)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A device-change notification after which the set of HID devices is the
// same: one scan, and no event at all. Baseline: the backend's listing of the
// same tree alone, which every scan must make.
void BM_ScanWithNothingChanged(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    bench::WindowRig rig(devices);
    auto listing = rig.Tree().MakeBackend();
    std::vector<double> scans;
    std::vector<double> listings;
    const std::uint64_t eventsBefore = rig.DeviceEvents();
    for (auto _ : state) {
        const std::uint64_t scansBefore = rig.Scans();
        QElapsedTimer timer;
        timer.start();
        rig.SignalChange();
        rig.RunUntil([&] { return rig.Scans() > scansBefore; });
        rig.RunWaiting();
        const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        scans.push_back(milliseconds);
        state.SetIterationTime(milliseconds / 1e3);

        timer.restart();
        benchmark::DoNotOptimize(listing->Enumerate());
        listings.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double median = bench::Median(scans);
    const double listingMedian = bench::Median(listings);
    state.counters["median_ms"] = median;
    state.counters["listing_ms"] = listingMedian;
    state.counters["ratio"] = median / listingMedian;
    state.counters["events_raised"] = static_cast<double>(rig.DeviceEvents() - eventsBefore);
}
BENCHMARK(BM_ScanWithNothingChanged)
    ->Arg(16)
    ->Arg(256)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Wake-ups per second of every thread while 8 silent devices are held and
// the event loop runs, from the context switches in /proc/self/task/*/status.
// Baseline: the same window with readers that wait in slices of 100 ms.
struct IdleWakeups {
    double guiThread = 0;
    // The threads that came with the window: its controller's readers and anything else it started.
    double busiestNewThread = 0;
    double newThreadsInAll = 0;
    int newThreads = 0;
    // Threads that were there before the window (none in a benchmark of its own).
    double busiestOlderThread = 0;
};

IdleWakeups MeasureIdle(ReaderWake wake, std::chrono::seconds duration)
{
    const auto beforeWindow = bench::ThreadContextSwitches();
    bench::WindowRig rig(8, wake);
    platform::ui::qt::Widget(rig.Form())->activateWindow();
    rig.RunWaiting();
    const auto before = bench::ThreadContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    // The program's own loop with a single timer to end it, so the bench adds no wake-up of its own.
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    const auto after = bench::ThreadContextSwitches();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    IdleWakeups result;
    const int mainThread = getpid();
    for (const auto& [thread, switches] : after) {
        const auto earlier = before.find(thread);
        if (earlier == before.end())
            continue;
        const double perSecond = static_cast<double>(switches.voluntary + switches.nonvoluntary
                                     - earlier->second.voluntary - earlier->second.nonvoluntary)
            / seconds;
        if (thread == mainThread) {
            result.guiThread = perSecond;
        } else if (!beforeWindow.contains(thread)) {
            ++result.newThreads;
            result.newThreadsInAll += perSecond;
            result.busiestNewThread = std::max(result.busiestNewThread, perSecond);
        } else {
            result.busiestOlderThread = std::max(result.busiestOlderThread, perSecond);
        }
    }
    return result;
}

void BM_IdleWakeups(benchmark::State& state)
{
    constexpr auto kDuration = std::chrono::seconds(4);
    IdleWakeups window;
    IdleWakeups sliced;
    for (auto _ : state) {
        window = MeasureIdle(ReaderWake::AtOnce, kDuration);
        sliced = MeasureIdle(ReaderWake::InSlices, kDuration);
    }
    state.counters["gui_per_s"] = window.guiThread;
    state.counters["threads"] = window.newThreads;
    state.counters["thread_max_per_s"] = window.busiestNewThread;
    state.counters["older_max_per_s"] = window.busiestOlderThread;
    state.counters["sliced_gui_per_s"] = sliced.guiThread;
    state.counters["sliced_thread_max_per_s"] = sliced.busiestNewThread;
    state.counters["sliced_threads_per_s"] = sliced.newThreadsInAll;
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
