#pragma once

#include "platform/base/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace packaging::testing {

// The account a child runs as after it has left root.
struct UnixAccount {
    uid_t uid = 0;
    gid_t gid = 0;
};

struct Launch {
    std::vector<std::string> arguments;
    // The child's whole environment; it inherits none of ours.
    std::vector<std::string> environment;
    // Set: the child drops to this account (no supplementary groups) before exec.
    std::optional<UnixAccount> account;
    // Set: this descriptor stays open in the child (Xvfb -displayfd).
    std::optional<int> inheritedDescriptor;
};

// How the child's signals stand when it starts.
struct SignalsAtStart {
    // Blocked and already pending, as if it had come at the first moment of the child's life.
    std::optional<int> pending;
    // Ignored, as nohup leaves SIGHUP and a shell leaves SIGINT for a background job.
    std::optional<int> ignored;
};

// A child process whose output (stdout and stderr together) goes to a file,
// so a long-running child never blocks on a full pipe. Start returns once
// the child has run its program (or ended before it could). The destructor kills
// and reaps a child that is still running.
class ChildProcess {
public:
    static platform::Result<ChildProcess> Start(const Launch& launch, SignalsAtStart signals = {});

    // A process that has become our child (we are its subreaper, and the
    // process that started it has ended); its output is not captured.
    static platform::Result<ChildProcess> Adopt(pid_t pid);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t Pid() const { return m_pid; }

    // When we saw the exec of a started child's program (Start returns after
    // it): the moment its descriptors were closed for the program, which then
    // begins with the loader.
    [[nodiscard]] std::chrono::steady_clock::time_point ExecutedAt() const { return m_executedAt; }

    // Waits for the end, woken by the process descriptor: the exit code, or
    // 128 + the signal's number; empty when the deadline passed first.
    [[nodiscard]] std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    void Signal(int signalNumber) const;

    // What the child has written so far.
    [[nodiscard]] std::string Output() const;

private:
    ChildProcess(pid_t pid, int processDescriptor, std::string outputPath);

    pid_t m_pid = -1;
    int m_processDescriptor = -1;
    std::string m_outputPath;
    std::optional<int> m_exitStatus;
    std::chrono::steady_clock::time_point m_executedAt {};
};

struct CommandOutcome {
    // Exit code, 128 + signal, or -1 when it could not start or ran past the deadline.
    int exitStatus = -1;
    std::string output;
};

// Runs a command to its end; past the timeout it is killed.
CommandOutcome RunCommand(const Launch& launch, std::chrono::milliseconds timeout = std::chrono::minutes(2));

// An X server of our own (Xvfb, one 1024 × 768 × 24 screen, no TCP), on the
// display it picks and reports itself.
struct XServer {
    ChildProcess process;
    // ":N"
    std::string display;
};

// Starts Xvfb with `arguments` after its own and returns once it accepts
// clients; nothing, with `error` set to why (and what it wrote), when it
// reports no display within `timeout`.
std::optional<XServer> StartXvfb(const std::vector<std::string>& arguments, std::string& error,
    std::chrono::milliseconds timeout = std::chrono::minutes(1));

// PATH and a neutral locale: the environment for tools run by the tests.
std::vector<std::string> ToolEnvironment();

// Whether an executable of that name is on ToolEnvironment's PATH.
bool ToolAvailable(const std::string& name);

} // namespace packaging::testing
