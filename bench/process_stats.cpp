#include "bench/process_stats.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

namespace {

// Entries of a /proc folder, "." and ".." left out; -1 when it cannot be read.
int EntryCount(const char* folder)
{
    DIR* directory = opendir(folder);
    if (directory == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    return count;
}

// The number after "<field>:" in a /proc status file; 0 when the field is missing.
std::int64_t StatusField(const std::string& path, const std::string& field)
{
    std::ifstream status(path);
    std::string line;
    const std::string prefix = field + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix))
            return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

std::map<int, ThreadSwitches> ThreadContextSwitches()
{
    std::map<int, ThreadSwitches> threads;
    DIR* directory = opendir("/proc/self/task");
    if (directory == nullptr)
        return threads;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        ThreadSwitches switches;
        switches.name = FirstLine(task + "/comm");
        switches.voluntary
            = static_cast<std::uint64_t>(StatusField(task + "/status", "voluntary_ctxt_switches"));
        switches.nonvoluntary
            = static_cast<std::uint64_t>(StatusField(task + "/status", "nonvoluntary_ctxt_switches"));
        threads[std::atoi(entry->d_name)] = switches;
    }
    closedir(directory);
    return threads;
}

std::map<int, std::uint64_t> ThreadCpuNanoseconds()
{
    std::map<int, std::uint64_t> threads;
    DIR* directory = opendir("/proc/self/task");
    if (directory == nullptr)
        return threads;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
        std::uint64_t nanoseconds = 0;
        // A thread that has ended since the folder was read is left out.
        if (schedstat >> nanoseconds)
            threads[std::atoi(entry->d_name)] = nanoseconds;
    }
    closedir(directory);
    return threads;
}

int OpenDescriptorCount()
{
    // The descriptor that reads the folder is counted too; leave it out.
    const int count = EntryCount("/proc/self/fd");
    return count < 0 ? count : count - 1;
}

int ThreadCount()
{
    return EntryCount("/proc/self/task");
}

int SettledThreadCount()
{
    constexpr int kSteadyReads = 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int count = ThreadCount();
    for (int steady = 0; steady < kSteadyReads && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int now = ThreadCount();
        steady = now == count ? steady + 1 : 0;
        count = now;
    }
    return count;
}

std::int64_t ResidentKilobytes()
{
    return StatusField("/proc/self/status", "VmRSS");
}

} // namespace bench
