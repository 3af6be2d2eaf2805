#include "packaging/tests/child_process.h"

#include "platform/process/linux/testing/wait_deadline.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace packaging::testing {

namespace {

constexpr const char* kToolPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// A child that has neither run its program nor ended by then is returned as
// it is; its ExecutedAt is then the moment the wait gave up.
constexpr std::chrono::seconds kExecDeadline(60);

// The program file for a command name, looked up on the tools' PATH.
std::string ResolveProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::stringstream folders(kToolPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder;
        candidate.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<char*> NullTerminated(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int DecodeWaitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void BecomeChild(const char* program, char* const* arguments, char* const* environment,
    int input, int output, const Launch& launch, const SignalsAtStart& signals)
{
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
        || ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(126);
    if (launch.inheritedDescriptor && ::fcntl(*launch.inheritedDescriptor, F_SETFD, 0) < 0)
        ::_exit(126);
    if (launch.account) {
        if (::setgroups(0, nullptr) < 0 || ::setgid(launch.account->gid) < 0
            || ::setuid(launch.account->uid) < 0)
            ::_exit(126);
    }
    // Pending signals, the signal mask and ignored signals all survive the exec.
    if (signals.ignored && ::signal(*signals.ignored, SIG_IGN) == SIG_ERR)
        ::_exit(126);
    if (signals.pending) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, *signals.pending);
        if (::pthread_sigmask(SIG_BLOCK, &blocked, nullptr) != 0 || ::kill(::getpid(), *signals.pending) < 0)
            ::_exit(126);
    }
    ::execve(program, arguments, environment);
    ::_exit(127);
}

} // namespace

platform::Result<ChildProcess> ChildProcess::Start(const Launch& launch, SignalsAtStart signals)
{
    const std::string program = ResolveProgram(launch.arguments.at(0));
    if (program.empty())
        return platform::SystemError { "find " + launch.arguments.at(0), ENOENT };

    char outputTemplate[] = "/tmp/zentio-child-output-XXXXXX";
    const int output = ::mkostemp(outputTemplate, O_CLOEXEC);
    if (output < 0)
        return platform::SystemError::FromErrno("mkostemp");
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        const auto error = platform::SystemError::FromErrno("open /dev/null");
        ::close(output);
        return error;
    }

    // Its write end is the child's until the exec closes it (or the child
    // ends before): the moment the program runs.
    int execNotice[2] = { -1, -1 };
    if (::pipe2(execNotice, O_CLOEXEC) != 0) {
        const auto error = platform::SystemError::FromErrno("pipe2");
        ::close(input);
        ::close(output);
        return error;
    }

    std::vector<char*> arguments = NullTerminated(launch.arguments);
    std::vector<char*> environment = NullTerminated(launch.environment);
    const pid_t pid = ::fork();
    if (pid == 0)
        BecomeChild(program.c_str(), arguments.data(), environment.data(), input, output, launch, signals);
    const auto forkError = platform::SystemError::FromErrno("fork");
    ::close(input);
    ::close(output);
    ::close(execNotice[1]);
    if (pid < 0) {
        ::close(execNotice[0]);
        return forkError;
    }
    pollfd closed { execNotice[0], POLLIN, 0 };
    int polled = 0;
    do
        polled = ::poll(&closed, 1, static_cast<int>(std::chrono::milliseconds(kExecDeadline).count()));
    while (polled < 0 && errno == EINTR);
    const auto executedAt = std::chrono::steady_clock::now();
    ::close(execNotice[0]);

    const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (processDescriptor < 0) {
        const auto error = platform::SystemError::FromErrno("pidfd_open");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return error;
    }
    ChildProcess child(pid, processDescriptor, outputTemplate);
    child.m_executedAt = executedAt;
    return child;
}

platform::Result<ChildProcess> ChildProcess::Adopt(pid_t pid)
{
    const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (processDescriptor < 0)
        return platform::SystemError::FromErrno("pidfd_open");
    return ChildProcess(pid, processDescriptor, {});
}

ChildProcess::ChildProcess(pid_t pid, int processDescriptor, std::string outputPath)
    : m_pid(pid)
    , m_processDescriptor(processDescriptor)
    , m_outputPath(std::move(outputPath))
{
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_processDescriptor(std::exchange(other.m_processDescriptor, -1))
    , m_outputPath(std::move(other.m_outputPath))
    , m_exitStatus(other.m_exitStatus)
    , m_executedAt(other.m_executedAt)
{
    other.m_outputPath.clear();
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_exitStatus) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_processDescriptor >= 0)
        ::close(m_processDescriptor);
    if (!m_outputPath.empty())
        ::unlink(m_outputPath.c_str());
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (m_exitStatus)
        return m_exitStatus;
    pollfd ready { m_processDescriptor, POLLIN, 0 };
    int polled = 0;
    do
        polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    m_exitStatus = DecodeWaitStatus(status);
    return m_exitStatus;
}

void ChildProcess::Signal(int signalNumber) const
{
    if (!m_exitStatus)
        ::kill(m_pid, signalNumber);
}

std::string ChildProcess::Output() const
{
    if (m_outputPath.empty())
        return "[output not captured]";
    std::ifstream file(m_outputPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

CommandOutcome RunCommand(const Launch& launch, std::chrono::milliseconds timeout)
{
    auto started = ChildProcess::Start(launch);
    if (!started)
        return { -1, started.Error().Describe() };
    ChildProcess& child = started.Value();
    const std::optional<int> status = child.WaitForExit(timeout);
    std::string output = child.Output();
    if (!status) {
        output += "\n[killed: still running after " + std::to_string(timeout.count()) + " ms; its stack:\n"
            + platform::process::testing::StackOf(child.Pid()) + "]";
    }
    return { status.value_or(-1), std::move(output) };
}

std::optional<XServer> StartXvfb(
    const std::vector<std::string>& arguments, std::string& error, std::chrono::milliseconds timeout)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = "pipe2 failed";
        return std::nullopt;
    }
    Launch launch { { "Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp" },
        ToolEnvironment(), std::nullopt, ready[1] };
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    auto server = ChildProcess::Start(launch);
    ::close(ready[1]);
    if (!server) {
        ::close(ready[0]);
        error = server.Error().Describe();
        return std::nullopt;
    }
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (char byte = 0; byte != '\n';) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable { ready[0], POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0
            || ::read(ready[0], &byte, 1) != 1)
            break;
        if (byte != '\n')
            number += byte;
    }
    ::close(ready[0]);
    if (number.empty()) {
        error = "Xvfb reported no display within " + std::to_string(timeout.count())
            + " ms: " + server.Value().Output();
        if (!server.Value().WaitForExit(std::chrono::milliseconds(0)))
            error += "\nits stack:\n" + platform::process::testing::StackOf(server.Value().Pid());
        return std::nullopt;
    }
    return XServer { std::move(server).Value(), ":" + number };
}

std::vector<std::string> ToolEnvironment()
{
    return { std::string("PATH=") + kToolPath, "LC_ALL=C.UTF-8" };
}

bool ToolAvailable(const std::string& name)
{
    return !ResolveProgram(name).empty();
}

} // namespace packaging::testing
