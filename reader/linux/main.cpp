// zentio-thermo-read on Linux: the options, the termination signals, the
// settings file's watch and standard output around the reader's tracking,
// on the plain main loop (no toolkit).

#include "platform/hid/controller.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/loop/main_loop.h"
#include "platform/loop/plain/linux/plain_linux_loop.h"
#include "platform/process/executable_path.h"
#include "reader/exports.h"
#include "reader/linux/descriptor_stream.h"
#include "reader/linux/settings_watch.h"
#include "reader/options.h"
#include "reader/reader_tracking.h"
#include "reader/stored_correction.h"
#include "reader/text_outputs.h"

#include <csignal>
#include <exception>
#include <memory>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <variant>

namespace {

constexpr const char* kProgramName = "zentio-thermo-read";

// The signals that end the reader with status 0, less those ignored at start (as under nohup).
sigset_t TerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : { SIGTERM, SIGHUP, SIGINT }) {
        struct sigaction current { };
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&signals, signal);
    }
    return signals;
}

int RunReader(int argc, char** argv)
{
    reader::linux_system::DescriptorStream out(STDOUT_FILENO);
    reader::linux_system::DescriptorStream errors(STDERR_FILENO);
    // A closed pipe shows as EPIPE from write(2), which ends the reader quietly.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = reader::ParseOptions(arguments);
    if (const auto* error = std::get_if<reader::UsageError>(&parsed)) {
        errors.WriteLine(std::string(kProgramName) + ": " + error->message);
        std::string usage = reader::UsageText(kProgramName);
        usage.pop_back();
        errors.WriteLine(usage);
        return 2;
    }
    const reader::Options& options = std::get<reader::Options>(parsed);
    if (options.mode == reader::Mode::Help) {
        std::string usage = reader::UsageText(kProgramName);
        usage.pop_back();
        out.WriteLine(usage);
        return 0;
    }
    if (options.mode == reader::Mode::Version) {
        out.WriteLine(std::string(kProgramName) + " " + ZENTIO_VERSION);
        return 0;
    }

    // Blocked before any thread starts, so that every thread leaves them to the signalfd.
    const sigset_t termination = TerminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const platform::linux_system::FileDescriptor signals(
        ::signalfd(-1, &termination, SFD_NONBLOCK | SFD_CLOEXEC));

    std::unique_ptr<platform::loop::plain::LinuxPlainLoop> ownedLoop
        = platform::loop::plain::MakeLinuxPlainLoop();
    platform::loop::plain::LinuxPlainLoop& loop = *ownedLoop;
    platform::loop::MainLoop mainLoop(std::move(ownedLoop));

    std::string exportError;
    std::vector<std::unique_ptr<reader::ReadingOutput>> outputs
        = reader::MakeExportOutputs(options.exports, exportError);
    if (!exportError.empty()) {
        errors.WriteLine(std::string(kProgramName) + ": " + exportError);
        return 1;
    }
    if (options.PrintsReports() && options.mode != reader::Mode::List) {
        if (options.json)
            outputs.push_back(std::make_unique<reader::JsonOutput>(out));
        else
            outputs.push_back(std::make_unique<reader::LineOutput>(out));
    }
    std::vector<reader::ReadingOutput*> outputPointers;
    outputPointers.reserve(outputs.size());
    for (const auto& output : outputs)
        outputPointers.push_back(output.get());

    const std::string settingsPath = reader::CorrectionFilePath(platform::process::ExecutablePath());
    reader::ReaderTracking tracking(
        options, outputPointers, errors, out, loop, reader::ReadStoredCorrection(settingsPath));

    std::unique_ptr<platform::loop::plain::DescriptorWatch> signalWatch;
    if (signals.Valid()) {
        signalWatch = loop.WatchDescriptor(signals.Get(), [&] {
            signalfd_siginfo info {};
            while (::read(signals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) { }
            loop.Quit(0);
        });
    }
    std::optional<reader::linux_system::SettingsWatch> settingsWatch;
    std::unique_ptr<platform::loop::plain::DescriptorWatch> settingsWatchHandle;
    if (!options.correction && !settingsPath.empty() && options.mode == reader::Mode::Follow) {
        auto started = reader::linux_system::SettingsWatch::Start(settingsPath);
        if (started) {
            settingsWatch.emplace(std::move(started).Value());
            settingsWatchHandle = loop.WatchDescriptor(settingsWatch->Descriptor(), [&] {
                if (settingsWatch->TakeEvents())
                    tracking.SetStoredCorrection(reader::ReadStoredCorrection(settingsPath));
            });
        }
    }

    int status = 0;
    {
        // Gone before the tracking: the shutdown runs the held devices' unplug handlers.
        TJvHidDeviceController hid(std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", "/dev"));
        tracking.Bind(hid);
        platform::loop::EnterMainLoop();
        status = loop.Run();
        tracking.Flush();
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return RunReader(argc, argv);
    } catch (const std::exception& failure) {
        // Out of memory, or a thread that could not be started: nothing to read with.
        reader::linux_system::DescriptorStream(STDERR_FILENO)
            .WriteLine(std::string(kProgramName) + ": " + failure.what());
        return 1;
    }
}
