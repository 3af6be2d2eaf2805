// Kills a settings-file writer at random moments, as often as asked, and tells
// whether the file ever held anything but a whole write.
//
//   ini_kill_soak FOLDER [KILLS] [SEED] [LONGEST_DELAY_MICROSECONDS]
//
// The file FOLDER/soak.ini is made with a few other sections around the key, so
// that their survival is checked too. Exit status 0 when nothing was damaged.

#include "platform/ini/testing/kill_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [KILLS] [SEED] [LONGEST_DELAY_MICROSECONDS]\n", argv[0]);
        return 2;
    }
    platform::ini::testing::KillLoopOptions options;
    options.fileName = std::string(argv[1]) + "/soak.ini";
    if (argc > 2)
        options.kills = std::atoi(argv[2]);
    if (argc > 3)
        options.seed = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (argc > 4)
        options.longestDelay = std::chrono::microseconds(std::atol(argv[4]));

    std::ofstream(options.fileName, std::ios::binary | std::ios::trunc)
        << "; soak\r\n[before]\r\na=1\r\n[temp]\r\nother = keep \r\nkorr=5\r\n[after]\r\nb=\"2\"\r\n";

    const auto report = platform::ini::testing::RunKillLoop(options);
    for (const auto& line : report.damage)
        std::printf("DAMAGE %s\n", line.c_str());
    std::printf("kills %d, writes completed %d, kills inside a write %d, unfinished new files left %d, left "
                "after the "
                "last change %d, damaged %zu\n",
        report.kills, report.writesCompleted, report.killsInsideAWrite, report.filesLeftBeside,
        report.filesLeftAfterTheLastChange, report.damage.size());
    return report.damage.empty() && report.filesLeftAfterTheLastChange == 0 ? 0 : 1;
}
