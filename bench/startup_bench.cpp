// Start-up: from the parent starting the process to the first painted frame of
// its window, and the resident memory at that moment; the program beside a
// bare Qt Widgets window, alternating, both on the platform QT_QPA_PLATFORM
// names (bench/with-xvfb.sh: xcb under Xvfb), offscreen without it.

#include "bench/sample_statistics.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct StartupSample {
    double milliseconds = 0;
    double residentMegabytes = 0;
};

std::int64_t MonotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Starts `program` with the probe preloaded and waits for its first frame.
StartupSample MeasureStartup(const std::string& program, const std::filesystem::path& workFolder)
{
    int report[2];
    if (pipe(report) != 0)
        throw std::runtime_error("pipe failed");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::vector<std::string> settings = {
        std::string("LD_PRELOAD=") + ZENTIO_PROBE_LIBRARY,
        std::string("QT_QPA_PLATFORM=") + (platform != nullptr && *platform != 0 ? platform : "offscreen"),
        "ZENTIO_PROBE_FD=" + std::to_string(report[1]),
        "HOME=" + workFolder.string(),
        "XDG_RUNTIME_DIR=" + workFolder.string(),
    };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string entry = *variable;
        if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("QT_QPA_PLATFORM=")
            && !entry.starts_with("HOME=") && !entry.starts_with("XDG_RUNTIME_DIR="))
            settings.push_back(entry);
    }
    settings.push_back("ZENTIO_PROBE_SPAWN_NS=" + std::to_string(MonotonicNanoseconds()));
    std::vector<char*> environment;
    environment.reserve(settings.size() + 1);
    for (auto& entry : settings)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string programCopy = program;
    char* arguments[] = { programCopy.data(), nullptr };

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    close(report[1]);
    char line[64] = {};
    const ssize_t length = read(report[0], line, sizeof line - 1);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    long long nanoseconds = 0;
    long long kilobytes = 0;
    if (length <= 0 || std::sscanf(line, "%lld %lld", &nanoseconds, &kilobytes) != 2)
        throw std::runtime_error(program + " ended before its first frame");
    return { static_cast<double>(nanoseconds) / 1e6, static_cast<double>(kilobytes) / 1024.0 };
}

void BM_StartupToFirstFrame(benchmark::State& state)
{
    const auto workFolder
        = std::filesystem::temp_directory_path() / ("zentio-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(workFolder);
    std::filesystem::permissions(workFolder, std::filesystem::perms::owner_all);
    std::vector<double> programTimes;
    std::vector<double> bareTimes;
    std::vector<double> programMemory;
    std::vector<double> bareMemory;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable only counts
        const auto bare = MeasureStartup(ZENTIO_BARE_WINDOW, workFolder);
        const auto program = MeasureStartup(ZENTIO_PROGRAM, workFolder);
        bareTimes.push_back(bare.milliseconds);
        bareMemory.push_back(bare.residentMegabytes);
        programTimes.push_back(program.milliseconds);
        programMemory.push_back(program.residentMegabytes);
        state.SetIterationTime(program.milliseconds / 1e3);
    }
    std::filesystem::remove_all(workFolder);
    const double programMs = bench::Median(programTimes);
    const double bareMs = bench::Median(bareTimes);
    const double programMb = bench::Median(programMemory);
    const double bareMb = bench::Median(bareMemory);
    state.counters["first_frame_ms"] = programMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["time_ratio"] = programMs / bareMs;
    state.counters["rss_MB"] = programMb;
    state.counters["bare_rss_MB"] = bareMb;
    state.counters["rss_ratio"] = programMb / bareMb;
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
