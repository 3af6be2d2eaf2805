// The hand-off floor is a baseline only if it keeps the rule it stands for:
// every report reaches the handler once, in its node's order, and a reader
// reads again only once the handler has returned.

#include "bench/handoff_floor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kReportBytes = 8;
constexpr auto kDeadline = std::chrono::seconds(20);

// Socket pairs that keep report boundaries and hang up like a device node: the
// floor reads one end of each, the test writes the other.
struct Nodes {
    explicit Nodes(std::size_t count)
    {
        for (std::size_t node = 0; node < count; ++node) {
            std::array<int, 2> pair {};
            if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0)
                ADD_FAILURE() << "socketpair failed";
            read.push_back(pair[0]);
            write.push_back(pair[1]);
        }
    }
    ~Nodes()
    {
        for (const int descriptor : read)
            close(descriptor);
        HangUp();
    }
    Nodes(const Nodes&) = delete;
    Nodes& operator=(const Nodes&) = delete;

    void Send(std::size_t node, std::uint32_t number) const
    {
        std::array<std::uint8_t, kReportBytes> report {};
        std::memcpy(report.data(), &number, sizeof number);
        ASSERT_EQ(::write(write[node], report.data(), report.size()), static_cast<ssize_t>(report.size()));
    }
    void HangUp()
    {
        for (int& descriptor : write) {
            if (descriptor >= 0)
                close(descriptor);
            descriptor = -1;
        }
    }
    // Whether a report is still queued on the node, unread.
    [[nodiscard]] bool Queued(std::size_t node) const
    {
        std::array<std::uint8_t, kReportBytes> report {};
        return recv(read[node], report.data(), report.size(), MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    std::vector<int> read;
    std::vector<int> write;
};

// Hangs the nodes up when it goes: made after the floor, it goes first, so
// that a failed assertion does not leave the floor waiting for its readers.
struct HangUpFirst {
    Nodes& nodes;
    ~HangUpFirst() { nodes.HangUp(); }
};

// What the handler saw, and the ends of the readers, with a wait that has a deadline.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint32_t>> numbers;
    std::size_t ended = 0;

    bool WaitFor(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, done);
    }
};

TEST(HandOffFloor, EveryReportReachesTheHandlerOnceInItsNodesOrderAndTheReaderWaitsForTheHandler)
{
    constexpr std::size_t kNodes = 3;
    constexpr std::uint32_t kReports = 50;
    Nodes nodes(kNodes);
    Seen seen;
    seen.numbers.resize(kNodes);
    std::atomic<int> readAhead = 0;
    // All reports are queued before the floor starts: while a report is
    // handled, the next one of its node must still be unread.
    for (std::size_t node = 0; node < kNodes; ++node) {
        for (std::uint32_t number = 0; number < kReports; ++number)
            nodes.Send(node, number);
    }
    {
        bench::HandOffFloor floor(
            nodes.read, kReportBytes,
            [&](std::size_t node, std::span<const std::uint8_t> report) {
                std::uint32_t number = 0;
                std::memcpy(&number, report.data(), sizeof number);
                if (number + 1 < kReports && !nodes.Queued(node))
                    ++readAhead;
                const std::lock_guard lock(seen.mutex);
                seen.numbers[node].push_back(number);
                seen.changed.notify_all();
                return true;
            },
            [&](std::size_t /*node*/) {
                const std::lock_guard lock(seen.mutex);
                ++seen.ended;
                seen.changed.notify_all();
            });
        const HangUpFirst hangUp { nodes };
        ASSERT_TRUE(seen.WaitFor([&] {
            return std::ranges::all_of(
                seen.numbers, [](const auto& numbers) { return numbers.size() == kReports; });
        })) << "not every report reached the handler";
        nodes.HangUp();
        ASSERT_TRUE(seen.WaitFor([&] { return seen.ended == kNodes; }))
            << "a reader did not end at the hang-up";
    }
    EXPECT_EQ(readAhead.load(), 0) << "a reader read its next report while the handler ran";
    for (std::size_t node = 0; node < kNodes; ++node) {
        ASSERT_EQ(seen.numbers[node].size(), kReports) << "node " << node;
        for (std::uint32_t number = 0; number < kReports; ++number)
            EXPECT_EQ(seen.numbers[node][number], number) << "node " << node;
    }
}

TEST(HandOffFloor, AHandlerThatRefusesAReportEndsThatNodesReaderOnly)
{
    Nodes nodes(2);
    Seen seen;
    seen.numbers.resize(2);
    std::vector<std::size_t> endedNodes;
    {
        bench::HandOffFloor floor(
            nodes.read, kReportBytes,
            [&](std::size_t node, std::span<const std::uint8_t> report) {
                std::uint32_t number = 0;
                std::memcpy(&number, report.data(), sizeof number);
                const std::lock_guard lock(seen.mutex);
                seen.numbers[node].push_back(number);
                seen.changed.notify_all();
                // Node 0 ends at its first report.
                return node != 0;
            },
            [&](std::size_t node) {
                const std::lock_guard lock(seen.mutex);
                endedNodes.push_back(node);
                ++seen.ended;
                seen.changed.notify_all();
            });
        const HangUpFirst hangUp { nodes };
        nodes.Send(0, 7);
        ASSERT_TRUE(seen.WaitFor([&] { return seen.ended == 1; })) << "node 0's reader did not end";
        nodes.Send(0, 8);
        nodes.Send(1, 1);
        nodes.Send(1, 2);
        ASSERT_TRUE(seen.WaitFor([&] { return seen.numbers[1].size() == 2; })) << "node 1 stopped too";
        EXPECT_TRUE(nodes.Queued(0)) << "an ended reader read on";
        nodes.HangUp();
        ASSERT_TRUE(seen.WaitFor([&] { return seen.ended == 2; }));
    }
    EXPECT_EQ(seen.numbers[0], std::vector<std::uint32_t> { 7 });
    EXPECT_EQ(seen.numbers[1], (std::vector<std::uint32_t> { 1, 2 }));
    EXPECT_EQ(endedNodes.front(), 0U);
}

} // namespace
