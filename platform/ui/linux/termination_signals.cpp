#include "platform/ui/linux/termination_signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// Written by the signal handler only; set once before the handlers are installed.
volatile sig_atomic_t g_signalWriteDescriptor = -1;
// Set by the handler on whichever thread took the signal, read by the main thread.
std::atomic<bool> g_requested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only use a lock-free atomic");

void NoteTerminationSignal(int /*signal*/)
{
    const int savedErrno = errno;
    g_requested.store(true);
    const char byte = 1;
    // A full pipe already holds a pending request; one more byte adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteDescriptor, &byte, 1);
    errno = savedErrno;
}

platform::Result<int> Install()
{
    std::array<int, 2> descriptors {};
    if (::pipe2(descriptors.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return platform::SystemError::FromErrno("pipe2");
    g_signalWriteDescriptor = descriptors[1];

    struct sigaction action { };
    action.sa_handler = NoteTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // All three are unblocked, the ignored ones too: the executable holds
    // every one of them until this point, and a program this one starts
    // inherits the mask.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int signal : { SIGTERM, SIGHUP, SIGINT }) {
        sigaddset(&unblocked, signal);
        // NOTE: a signal that the process was started with ignored stays
        // ignored: nohup asks it to outlive the terminal's hang-up, and a
        // shell starts a background job with SIGINT ignored.
        struct sigaction inherited { };
        if (::sigaction(signal, nullptr, &inherited) != 0)
            return platform::SystemError::FromErrno("sigaction");
        if (inherited.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) != 0)
            return platform::SystemError::FromErrno("sigaction");
    }
    // A signal that was pending while blocked is handled right here; one
    // pending while ignored is dropped.
    if (const int error = ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr); error != 0)
        return platform::SystemError { "pthread_sigmask", error };
    return descriptors[0];
}

} // namespace

platform::Result<int> RouteTerminationSignals()
{
    // Only the main thread routes, before it starts any other thread.
    static std::optional<platform::Result<int>> installed;
    if (!installed)
        installed = Install();
    return *installed;
}

bool TerminationRequested()
{
    return g_requested.load();
}

void ConsumeTerminationSignals(int descriptor)
{
    std::array<char, 64> bytes {};
    while (::read(descriptor, bytes.data(), bytes.size()) > 0) { }
}

} // namespace platform::ui
