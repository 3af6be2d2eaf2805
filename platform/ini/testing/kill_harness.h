#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ini::testing {

// A writer process killed at random moments, over and over.
struct KillLoopOptions {
    std::string fileName; // the file the writer writes; it may hold other sections already
    std::string section = "temp";
    std::string key = "korr";
    int kills = 300;
    // Each kill comes this long at most after the writer has started writing.
    std::chrono::microseconds longestDelay { 10000 };
    std::uint32_t seed = 1;
};

struct KillLoopReport {
    int kills = 0;
    int writesCompleted = 0; // over all writers
    int killsInsideAWrite = 0; // the writer had begun a write and not finished it
    int filesLeftBeside = 0; // unfinished new files found beside the settings file after a kill
    // Those still there after one more change that ran to its end (which removes them).
    int filesLeftAfterTheLastChange = 0;
    // One line for each time the file did not hold what the last finished or
    // the unfinished write gave it, byte for byte.
    std::vector<std::string> damage;
};

// Forks writers that write the values of a fixed cycle to the key through
// TIniFile::WriteInteger, one after the other, and reports every step over a
// pipe; each writer gets SIGKILL at a random moment. After each kill the file
// must hold, byte for byte, what the writer's last finished write made of it or
// what its unfinished write would have, and read back as that write's value.
// After the last kill, one more change runs to its end; leftovers are left for
// the writers' own changes to remove. The process must have no other threads
// (it forks).
[[nodiscard]] KillLoopReport RunKillLoop(const KillLoopOptions& options);

} // namespace platform::ini::testing
