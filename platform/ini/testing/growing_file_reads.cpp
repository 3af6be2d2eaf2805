#include "platform/ini/testing/growing_file_reads.h"

#include "platform/ini/file_content.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <gtest/gtest.h>

namespace platform::ini::testing {

void ReadGrowingFileUntilOneReadIsRefused(const std::string& path, int leastReads)
{
    int within = 0;
    int refused = 0;
    std::size_t largest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int read = 0; (read < leastReads || refused == 0) && std::chrono::steady_clock::now() < deadline;
         ++read) {
        auto content = ReadFileContent(path);
        if (content) {
            ++within;
            largest = std::max(largest, content.Value().size());
        } else if (content.Error().code == EFBIG) {
            ++refused;
        } else {
            ADD_FAILURE() << path << ": " << content.Error().Describe();
        }
    }
    EXPECT_LE(largest, kLargestFileContent) << "a read of " << path << " took more than the limit";
    EXPECT_GT(refused, 0) << "no read in 30 s found " << path << " past the limit (" << within
                          << " reads within it)";
    ::testing::Test::RecordProperty("reads_within_the_limit", within);
    ::testing::Test::RecordProperty("reads_refused", refused);
}

} // namespace platform::ini::testing
