// The executable. It links the C library only, so the loader has next to
// nothing to map and relocate before its first function runs: that function
// holds SIGTERM, SIGHUP and SIGINT, and only then is the window program
// loaded, a private library beside the executable with Qt and some fifty
// shared libraries behind it, which take milliseconds to load and to set up.
// A termination signal that comes in the meantime stays pending until the
// window program routes the three signals into a request to close, exactly
// as a signal that was already pending at the exec does.
//
// The executable stays the process's program, so /proc/self/exe, the
// settings file beside it and the application title are those of this file.
//
// Only the C library here: no C++ library, no exceptions, no static objects.
#include "app/linux/window_program.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's signal set: one bit for each of its 64 signals.
constexpr unsigned long kKernelSignalSetBytes = 8;

// Runs from the executable's .preinit_array: before any shared library's
// initialiser, and so before anything of Qt's. The signals' dispositions stay
// as the process was started with them (one ignored stays ignored).
void HoldTerminationSignals(int /*argc*/, char** /*argv*/, char** /*environment*/)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGINT);
    // NOTE: the system call itself, not sigprocmask: in a sanitizer build the
    // sanitizer's runtime intercepts sigprocmask, and its own initialiser in
    // .preinit_array may not have run yet.
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &held, nullptr, kKernelSignalSetBytes);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
[[gnu::section(".preinit_array"), gnu::used]] void (*holdTerminationSignals)(int, char**, char**)
    = HoldTerminationSignals;

// The window program's file: beside the executable's real file (the link
// /proc/self/exe names), or beside argv[0] where /proc cannot tell.
bool WindowProgramPath(const char* argument0, char (&path)[PATH_MAX])
{
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        length = static_cast<ssize_t>(strnlen(argument0, sizeof path - 1));
        memcpy(path, argument0, static_cast<size_t>(length));
    }
    path[length] = '\0';
    char* lastSlash = strrchr(path, '/');
    const size_t folderLength = lastSlash == nullptr ? 0 : static_cast<size_t>(lastSlash - path) + 1;
    if (folderLength == 0) {
        path[0] = '.';
        path[1] = '/';
        path[2] = '\0';
    } else {
        path[folderLength] = '\0';
    }
    const size_t used = strlen(path);
    if (used + sizeof ZENTIO_WINDOW_PROGRAM_FILE > sizeof path)
        return false;
    memcpy(path + used, ZENTIO_WINDOW_PROGRAM_FILE, sizeof ZENTIO_WINDOW_PROGRAM_FILE);
    return true;
}

} // namespace

#ifdef ZENTIO_SANITIZER_PRELOAD
namespace {

// A sanitizer build: the window program is instrumented, and its runtime
// must be in the process from the start. This executable runs itself again
// (the same file, so /proc/self/exe stays) with the runtime preloaded; the
// termination signals, held already, stay held across the exec. The second
// run takes the preload out of the environment again.
constexpr const char* kSanitizerStarted = "ZENTIO_SANITIZER_STARTED";

void StartWithTheSanitizer(char** argv)
{
    if (getenv(kSanitizerStarted) != nullptr) {
        unsetenv(kSanitizerStarted);
        unsetenv("LD_PRELOAD");
        return;
    }
    if (setenv(kSanitizerStarted, "1", 1) != 0 || setenv("LD_PRELOAD", ZENTIO_SANITIZER_PRELOAD, 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    fprintf(stderr, "zentio-thermo: cannot run again with the sanitizer's runtime\n");
}

} // namespace
#endif

int main(int argc, char** argv)
{
#ifdef ZENTIO_SANITIZER_PRELOAD
    StartWithTheSanitizer(argv);
#endif
    char path[PATH_MAX];
    if (argc < 1 || !WindowProgramPath(argv[0], path)) {
        fputs("zentio-thermo: the path of the window program is too long\n", stderr);
        return 1;
    }
    void* windowProgram = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (windowProgram == nullptr) {
        fprintf(stderr, "zentio-thermo: cannot load the window program: %s\n", dlerror());
        return 1;
    }
    using WindowMain = int (*)(int, char**);
    auto* run = reinterpret_cast<WindowMain>(dlsym(windowProgram, ZENTIO_WINDOW_PROGRAM_ENTRY));
    if (run == nullptr) {
        fprintf(stderr, "zentio-thermo: %s\n", dlerror());
        return 1;
    }
    return run(argc, argv);
}
