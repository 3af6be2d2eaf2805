// zentio-thermo-read on Windows: a console program. The options, Ctrl+C and
// the console's close, the settings file's watch and the standard handles
// around the reader's tracking, on the Win32 message loop.

#include "platform/hid/controller.h"
#include "platform/hid/windows/windows_backend.h"
#include "platform/loop/main_loop.h"
#include "platform/loop/plain/win32/plain_win32_loop.h"
#include "platform/process/executable_path.h"
#include "platform/text/path_syntax.h"
#include "platform/text/windows/wide_text.h"
#include "reader/exports.h"
#include "reader/options.h"
#include "reader/reader_tracking.h"
#include "reader/stored_correction.h"
#include "reader/text_outputs.h"
#include "reader/windows/console_stream.h"
#include "reader/windows/folder_watch.h"

#include <atomic>
#include <exception>
#include <memory>
#include <shellapi.h>
#include <string>
#include <variant>
#include <vector>
#include <windows.h>

namespace {

constexpr const char* kProgramName = "zentio-thermo-read";

// Set while the loop runs: the console's control handler, on a thread of the
// system's, ends the loop through it.
std::atomic<platform::loop::Wakeup*> g_endRequest { nullptr };
// Set once the outputs are flushed: the console's close waits for it, since
// the process is ended as soon as the handler returns.
HANDLE g_finished = nullptr;

BOOL WINAPI ConsoleControl(DWORD event)
{
    if (platform::loop::Wakeup* end = g_endRequest.load())
        end->Signal();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_finished, 4000);
    return TRUE;
}

std::vector<std::string> Arguments()
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int index = 1; wide != nullptr && index < count; ++index)
        arguments.push_back(platform::text::Utf8FromWide(wide[index]));
    ::LocalFree(wide);
    return arguments;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, platform::text::FileNameStart(path, platform::text::kWindowsPaths));
}

int RunReader()
{
    reader::windows::ConsoleStream out(STD_OUTPUT_HANDLE);
    reader::windows::ConsoleStream errors(STD_ERROR_HANDLE);

    // MQTT needs libmosquitto, which Debian does not build for MinGW.
    const auto parsed = reader::ParseOptions(Arguments(), reader::BuildFeatures { false });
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

    std::unique_ptr<platform::loop::plain::PlainEventQueue> ownedLoop
        = platform::loop::plain::MakeWin32PlainLoop();
    platform::loop::plain::PlainEventQueue& loop = *ownedLoop;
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

    const std::unique_ptr<platform::loop::Wakeup> endRequest = loop.MakeWakeup([&loop] { loop.Quit(0); });
    const std::unique_ptr<platform::loop::Wakeup> settingsChanged
        = loop.MakeWakeup([&] { tracking.SetStoredCorrection(reader::ReadStoredCorrection(settingsPath)); });
    std::unique_ptr<reader::windows::FolderWatch> settingsWatch;
    if (!options.correction && !settingsPath.empty() && options.mode == reader::Mode::Follow
        && settingsChanged)
        settingsWatch = reader::windows::FolderWatch::Start(FolderOf(settingsPath), *settingsChanged);

    g_endRequest.store(endRequest.get());
    int status = 0;
    {
        // Gone before the tracking: the shutdown runs the held devices' unplug handlers.
        TJvHidDeviceController hid(std::make_unique<platform::hid::windows::WindowsBackend>());
        tracking.Bind(hid);
        platform::loop::EnterMainLoop();
        status = loop.Run();
        tracking.Flush();
    }
    g_endRequest.store(nullptr);
    return status;
}

} // namespace

int main()
{
    g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(ConsoleControl, TRUE);
    int status = 1;
    try {
        status = RunReader();
    } catch (const std::exception& failure) {
        // Out of memory, or a thread that could not be started: nothing to read with.
        reader::windows::ConsoleStream(STD_ERROR_HANDLE)
            .WriteLine(std::string(kProgramName) + ": " + failure.what());
    }
    ::SetEvent(g_finished);
    return status;
}
