#include "platform/ui/termination_signals.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// Written by the signal handler only; set once before the handlers are installed.
volatile sig_atomic_t g_signalWriteDescriptor = -1;

void NoteTerminationSignal(int /*signal*/)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending request; one more byte adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteDescriptor, &byte, 1);
    errno = savedErrno;
}

} // namespace

platform::Result<int> RouteTerminationSignals()
{
    std::array<int, 2> descriptors {};
    if (::pipe2(descriptors.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return platform::SystemError::FromErrno("pipe2");
    g_signalWriteDescriptor = descriptors[1];

    struct sigaction action { };
    action.sa_handler = NoteTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigset_t routed;
    sigemptyset(&routed);
    for (const int signal : { SIGTERM, SIGHUP }) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return platform::SystemError::FromErrno("sigaction");
        sigaddset(&routed, signal);
    }
    if (const int error = ::pthread_sigmask(SIG_UNBLOCK, &routed, nullptr); error != 0)
        return platform::SystemError { "pthread_sigmask", error };
    return descriptors[0];
}

void ConsumeTerminationSignals(int descriptor)
{
    std::array<char, 64> bytes {};
    while (::read(descriptor, bytes.data(), bytes.size()) > 0) { }
}

} // namespace platform::ui
