#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace bench {

// What one thread of this process has done, from /proc/self/task/<tid>/status.
struct ThreadSwitches {
    std::string name;
    std::uint64_t voluntary = 0;
    std::uint64_t nonvoluntary = 0;
};

// Every live thread of this process by its thread id.
[[nodiscard]] std::map<int, ThreadSwitches> ThreadContextSwitches();

// CPU time each live thread of this process has used, in nanoseconds, by its
// thread id (the first field of /proc/self/task/<tid>/schedstat).
[[nodiscard]] std::map<int, std::uint64_t> ThreadCpuNanoseconds();

// Open file descriptors of this process (entries of /proc/self/fd).
[[nodiscard]] int OpenDescriptorCount();

// Threads of this process (entries of /proc/self/task).
[[nodiscard]] int ThreadCount();

// The thread count once it has stopped changing. A joined thread can still be
// listed for a moment: the kernel wakes the joiner before the thread has
// finished exiting. Gives up after a second and returns the last count.
[[nodiscard]] int SettledThreadCount();

// Resident memory of this process in kilobytes (VmRSS).
[[nodiscard]] std::int64_t ResidentKilobytes();

} // namespace bench
