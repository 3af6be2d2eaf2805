// Compiled into every target of an AddressSanitizer build (ZENTIO_SANITIZE=address).
//
// LeakSanitizer's built-in suppressions: allocations that system libraries keep
// for the whole life of the process. They hold for every process of ours, also
// one that a test starts with an environment of its own, where LSAN_OPTIONS
// would not reach.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    // D-Bus, which Qt's platform integration loads, keeps its connection's buffers.
    return "leak:libdbus-1.so\n";
}
