#include "platform/ini/testing/kill_harness.h"

#include "platform/base/linux/file_descriptor.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/ini_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::ini::testing {

namespace {

// Neighbours differ in value and mostly in length, so that a torn write would show.
constexpr std::array<std::int32_t, 8> kCycle { -2147483648, 7, -12, 123456789, 0, 2147483647, -1, 31 };

// What a writer tells: it begins or has finished writing cycle entry `index`.
struct Step {
    std::uint32_t index = 0;
    std::uint32_t finished = 0;
};

std::optional<std::string> ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

[[noreturn]] void RunWriter(const KillLoopOptions& options, std::uint32_t firstIndex, int stepsOut)
{
    TIniFile ini(options.fileName);
    for (std::uint32_t index = firstIndex;; ++index) {
        Step step { index, 0 };
        if (::write(stepsOut, &step, sizeof step) != sizeof step)
            ::_exit(1);
        try {
            ini.WriteInteger(options.section, options.key, kCycle[index % kCycle.size()]);
        } catch (const EIniFileException&) {
            ::_exit(2);
        }
        step.finished = 1;
        if (::write(stepsOut, &step, sizeof step) != sizeof step)
            ::_exit(1);
    }
}

// The unfinished new files beside the settings file.
std::set<std::string> FilesLeftBeside(const std::string& fileName)
{
    const std::filesystem::path settings(fileName);
    const std::string prefix = settings.filename().string() + ".new-";
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path(), ignored)) {
        if (entry.path().filename().string().starts_with(prefix))
            names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace

KillLoopReport RunKillLoop(const KillLoopOptions& options)
{
    KillLoopReport report;
    std::mt19937 random(options.seed);
    std::uniform_int_distribution<long> delay(0, options.longestDelay.count());

    const std::optional<std::string> original = ReadWhole(options.fileName);
    constexpr std::int32_t kNoValue = 999; // not in the cycle
    // What the file holds before the next writer starts (nullopt while it is
    // missing), and the value it reads back as.
    std::optional<std::string> expected = original;
    std::int32_t expectedValue
        = TIniFile(options.fileName).ReadInteger(options.section, options.key, kNoValue);
    auto valueOf = [](std::int64_t index) { return kCycle[static_cast<std::size_t>(index) % kCycle.size()]; };
    auto contentWith = [&](std::int64_t index) {
        return WithValue(original.value_or(""), options.section, options.key, std::to_string(valueOf(index)));
    };
    std::uint32_t nextIndex = 0;
    std::set<std::string> seenLeftovers;

    for (int kill = 0; kill < options.kills; ++kill) {
        int stepPipe[2];
        if (::pipe(stepPipe) != 0) {
            report.damage.push_back("pipe failed");
            return report;
        }
        platform::linux_system::FileDescriptor stepsFromWriter(stepPipe[0]);
        platform::linux_system::FileDescriptor stepsToParent(stepPipe[1]);
        const pid_t writer = ::fork();
        if (writer < 0) {
            report.damage.push_back("fork failed");
            return report;
        }
        if (writer == 0) {
            stepsFromWriter = {};
            RunWriter(options, nextIndex, stepsToParent.Get());
        }
        // Closed here, so that the reads below end when the writer's end goes with it.
        stepsToParent = {};

        // The kill comes at a random moment after the writer has begun its first write.
        Step step;
        const bool started = ::read(stepsFromWriter.Get(), &step, sizeof step) == sizeof step;
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ++report.kills;
        if (!started || !WIFSIGNALED(status)) {
            report.damage.push_back("kill " + std::to_string(kill) + ": the writer did not run until killed");
            return report;
        }

        // Cycle entries, or -1 for none.
        std::int64_t lastFinished = -1;
        std::int64_t unfinished = step.index;
        while (::read(stepsFromWriter.Get(), &step, sizeof step) == sizeof step) {
            if (step.finished != 0) {
                lastFinished = step.index;
                unfinished = -1;
                ++report.writesCompleted;
            } else {
                unfinished = step.index;
            }
        }
        stepsFromWriter = {};

        if (lastFinished >= 0) {
            expected = contentWith(lastFinished);
            expectedValue = valueOf(lastFinished);
        }
        const std::optional<std::string> found = ReadWhole(options.fileName);
        if (unfinished >= 0) {
            ++report.killsInsideAWrite;
            if (found == contentWith(unfinished)) {
                expected = found;
                expectedValue = valueOf(unfinished);
            }
        }
        const std::string where
            = "kill " + std::to_string(kill) + " (seed " + std::to_string(options.seed) + "): ";
        if (found != expected) {
            report.damage.push_back(where + "the file holds " + (found ? "\"" + *found + "\"" : "nothing")
                + ", expected \"" + expected.value_or("<missing>") + "\""
                + (unfinished >= 0 ? " or \"" + contentWith(unfinished) + "\"" : ""));
            expected = found;
        } else if (const std::int32_t readBack
                   = TIniFile(options.fileName).ReadInteger(options.section, options.key, kNoValue);
                   readBack != expectedValue) {
            report.damage.push_back(where + "the value reads back as " + std::to_string(readBack) + ", not "
                + std::to_string(expectedValue));
        }
        nextIndex = static_cast<std::uint32_t>(std::max(unfinished, lastFinished) + 1);
        // Left for the next writer's change to remove; each is counted once.
        for (const std::string& name : FilesLeftBeside(options.fileName)) {
            if (seenLeftovers.insert(name).second)
                ++report.filesLeftBeside;
        }
    }
    // One more change, not cut off, clears what the kills left.
    try {
        TIniFile(options.fileName).WriteInteger(options.section, options.key, valueOf(nextIndex));
    } catch (const EIniFileException& error) {
        report.damage.push_back(std::string("the last change failed: ") + error.what());
    }
    report.filesLeftAfterTheLastChange = static_cast<int>(FilesLeftBeside(options.fileName).size());
    return report;
}

} // namespace platform::ini::testing
