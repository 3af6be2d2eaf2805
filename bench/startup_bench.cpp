// Start-up: from the parent starting the process to its first frame, the
// program beside a bare Qt Widgets window of its size with one label showing
// "0 °C", alternating, both on the platform QT_QPA_PLATFORM names
// (bench/with-xvfb.sh: xcb under Xvfb), offscreen without it. Two figures:
// - On the X display (xcb only), seen from outside: an X client of the
//   benchmark's own watches the new process's window and, at each drawing the
//   server reports on it, takes its image, until the reading's rectangle shows
//   the reading. The process runs as it is, nothing preloaded; its resident
//   memory is read from /proc at that moment.
// - In the process: a preloaded probe (bench/startup_probe.cpp) reports when
//   the window's first paint has been handled and flushed, and the resident
//   memory then.

#include "bench/sample_statistics.h"

#if ZENTIO_BENCH_X_DAMAGE
#include "bench/x11/reading_watch.h"
#endif

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A start that shows nothing within this fails the benchmark by name.
constexpr auto kStartDeadline = std::chrono::seconds(30);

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

std::string Platform()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && *platform != 0 ? platform : "offscreen";
}

// The folder the started programs take for their home and runtime folder, so
// that they read and write settings of their own, never the user's.
class WorkFolder {
public:
    WorkFolder()
        : m_path(std::filesystem::temp_directory_path() / ("zentio-startup-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_path);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The environment of a started program: `own` first, then the benchmark's
// own, past what `own` and the work folder set and any probe.
std::vector<std::string> Environment(const std::filesystem::path& workFolder, std::vector<std::string> own)
{
    own.push_back("QT_QPA_PLATFORM=" + Platform());
    own.push_back("HOME=" + workFolder.string());
    own.push_back("XDG_RUNTIME_DIR=" + workFolder.string());
    static constexpr std::array<std::string_view, 5> kReplaced
        = { "LD_PRELOAD=", "QT_QPA_PLATFORM=", "HOME=", "XDG_RUNTIME_DIR=", "ZENTIO_PROBE_" };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry = *variable;
        if (std::ranges::none_of(
                kReplaced, [entry](std::string_view prefix) { return entry.starts_with(prefix); }))
            own.emplace_back(entry);
    }
    return own;
}

// A started program, ended (SIGKILL) and reaped when this goes.
class StartedProcess {
public:
    StartedProcess(const std::string& program, std::vector<std::string> environment)
    {
        std::vector<char*> variables;
        variables.reserve(environment.size() + 1);
        for (auto& entry : environment)
            variables.push_back(entry.data());
        variables.push_back(nullptr);
        std::string programCopy = program;
        std::array<char*, 2> arguments = { programCopy.data(), nullptr };
        m_started = Clock::now();
        const int failure
            = posix_spawn(&m_id, program.c_str(), nullptr, nullptr, arguments.data(), variables.data());
        if (failure != 0)
            throw std::runtime_error(
                "cannot start " + program + ": " + std::generic_category().message(failure));
        // NOTE: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage; the call itself serves.
        m_ended = static_cast<int>(syscall(SYS_pidfd_open, m_id, 0));
        if (m_ended < 0) {
            const int error = errno;
            kill(m_id, SIGKILL);
            waitpid(m_id, nullptr, 0);
            throw std::runtime_error(
                "pidfd_open of " + program + " failed: " + std::generic_category().message(error));
        }
    }
    ~StartedProcess()
    {
        kill(m_id, SIGKILL);
        while (waitpid(m_id, nullptr, 0) < 0 && errno == EINTR) { }
        close(m_ended);
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    [[nodiscard]] pid_t Id() const { return m_id; }
    // Taken just before the process was started.
    [[nodiscard]] Clock::time_point Started() const { return m_started; }
    // Readable once the process has ended.
    [[nodiscard]] int EndedDescriptor() const { return m_ended; }

private:
    Clock::time_point m_started;
    pid_t m_id = 0;
    int m_ended = -1;
};

// Starts `program` with the probe preloaded and waits for its first frame.
StartupSample ProbeStartup(const std::string& program, const std::filesystem::path& workFolder)
{
    std::array<int, 2> report {};
    if (pipe2(report.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The probe's end alone is inherited.
    fcntl(report[1], F_SETFD, 0);
    std::vector<std::string> environment = Environment(workFolder,
        { std::string("LD_PRELOAD=") + ZENTIO_PROBE_LIBRARY,
            "ZENTIO_PROBE_FD=" + std::to_string(report[1]) });
    const auto deadline = Clock::now() + kStartDeadline;
    environment.push_back("ZENTIO_PROBE_SPAWN_NS=" + std::to_string(MonotonicNanoseconds()));
    const StartedProcess process(program, std::move(environment));
    close(report[1]);
    std::array<char, 64> line {};
    ssize_t length = -1;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable { report[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            close(report[0]);
            throw std::runtime_error(program + " reported no first frame within the deadline");
        }
        if (readable.revents != 0) {
            length = read(report[0], line.data(), line.size() - 1);
            break;
        }
    }
    close(report[0]);
    long long nanoseconds = 0;
    long long kilobytes = 0;
    if (length <= 0 || std::sscanf(line.data(), "%lld %lld", &nanoseconds, &kilobytes) != 2)
        throw std::runtime_error(program + " ended before its first frame");
    return { static_cast<double>(nanoseconds) / 1e6, static_cast<double>(kilobytes) / 1024.0 };
}

// Set once a benchmark has failed, so that the run's status says so. A failure
// is caught where it happens, so that the started process it concerns is
// ended and reaped on the way out, never left running.
bool g_failed = false;

void Fail(benchmark::State& state, const std::exception& error)
{
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    g_failed = true;
    state.SkipWithError(error.what());
}

struct Medians {
    std::vector<double> programTimes;
    std::vector<double> bareTimes;
    std::vector<double> programMemory;
    std::vector<double> bareMemory;

    void Add(const StartupSample& program, const StartupSample& bare)
    {
        programTimes.push_back(program.milliseconds);
        programMemory.push_back(program.residentMegabytes);
        bareTimes.push_back(bare.milliseconds);
        bareMemory.push_back(bare.residentMegabytes);
    }

    void Report(benchmark::State& state) const
    {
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
};

// Starts the bare window and the program one after the other at each
// iteration, `measure` taking the start-up of the one it is given, and
// reports the medians of both; the first failure ends the run by name.
template <typename Measure> void RunAlternating(benchmark::State& state, const Measure& measure)
{
    Medians medians;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable only counts
        try {
            const StartupSample bare = measure(ZENTIO_BARE_WINDOW);
            const StartupSample program = measure(ZENTIO_PROGRAM);
            medians.Add(program, bare);
            state.SetIterationTime(program.milliseconds / 1e3);
        } catch (const std::exception& error) {
            Fail(state, error);
            break;
        }
    }
    if (!state.error_occurred())
        medians.Report(state);
}

void BM_StartupToFirstFrame(benchmark::State& state)
{
    const WorkFolder workFolder;
    RunAlternating(
        state, [&](const std::string& program) { return ProbeStartup(program, workFolder.Path()); });
}

#if ZENTIO_BENCH_X_DAMAGE

// The reading's label in both windows' client area: below the correction
// strip, as wide as the window's client area at its asked-for size under a
// window manager, as high as that leaves above the status bar.
constexpr bench::WindowRectangle kReadingRectangle { 0, 33, 294, 110 };

double ResidentMegabytes(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return static_cast<double>(std::strtoll(line.c_str() + 6, nullptr, 10)) / 1024.0;
    }
    return 0;
}

// Starts `program` and waits until its window shows the reading on the display.
StartupSample SeeStartup(
    bench::ReadingWatch& watch, const std::string& program, const std::filesystem::path& workFolder)
{
    const StartedProcess process(program, Environment(workFolder, {}));
    const auto shown = watch.WaitForReading(
        process.Id(), process.EndedDescriptor(), kReadingRectangle, process.Started() + kStartDeadline);
    const double residentMegabytes = ResidentMegabytes(process.Id());
    return { std::chrono::duration<double, std::milli>(shown - process.Started()).count(),
        residentMegabytes };
}

void BM_StartupToReadingOnScreen(benchmark::State& state)
{
    const WorkFolder workFolder;
    std::unique_ptr<bench::ReadingWatch> watch;
    try {
        watch = std::make_unique<bench::ReadingWatch>();
    } catch (const std::exception& error) {
        Fail(state, error);
    }
    if (state.error_occurred())
        return;
    RunAlternating(
        state, [&](const std::string& program) { return SeeStartup(*watch, program, workFolder.Path()); });
}

#endif

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("qt_platform", Platform());
    if (Platform() == "xcb") {
#if ZENTIO_BENCH_X_DAMAGE
        benchmark::RegisterBenchmark("BM_StartupToReadingOnScreen", BM_StartupToReadingOnScreen)
            ->Iterations(21)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
#else
        benchmark::AddCustomContext(
            "on_screen_figure", "not built: libxcb-damage (pkg-config xcb-damage) missing");
#endif
    }
    benchmark::RegisterBenchmark("BM_StartupToFirstFrame", BM_StartupToFirstFrame)
        ->Iterations(21)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
