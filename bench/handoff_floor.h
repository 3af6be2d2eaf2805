#pragma once

// The least a hand-off of reports from reader threads to one main thread can
// cost: no toolkit, no display, no timers, nothing of the program. Each node
// has a thread in a blocking read; it queues what it read under a mutex,
// raises an eventfd only when the queue was empty, and waits until the main
// thread has handed the report back before it reads again. The main thread
// polls the eventfd alone and, for each queued report, copies its bytes into
// a buffer of its own, runs the handler and hands the report back. What the
// program costs beyond this is what its layers add.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace bench {

class HandOffFloor {
public:
    // Main thread of the floor: one report of node `node`; false ends that node's reader.
    using Handler = std::function<bool(std::size_t node, std::span<const std::uint8_t> report)>;
    // Reader thread: node `node`'s reader has ended (its handler said so, or a read failed).
    using Ended = std::function<void(std::size_t node)>;

    // Starts a reader per descriptor (blocking, owned by the caller, open
    // until the floor has gone) and the main thread.
    HandOffFloor(std::vector<int> descriptors, std::size_t reportLength, Handler handler, Ended ended);
    // Waits for every reader to end (the caller makes them: a report the
    // handler refuses, or a hang-up), then ends the main thread.
    ~HandOffFloor();
    HandOffFloor(const HandOffFloor&) = delete;
    HandOffFloor& operator=(const HandOffFloor&) = delete;

    // The longest single pass of the main thread, from poll's return to its
    // next poll, in nanoseconds.
    [[nodiscard]] std::int64_t LongestPassNanoseconds() const;

private:
    struct Reader {
        std::size_t node = 0;
        int descriptor = -1;
        std::vector<std::uint8_t> report;
        std::size_t size = 0;
        // Guarded by m_mutex.
        bool handedOver = false;
        bool stop = false;
        std::condition_variable handedBack;
    };

    void ReadLoop(Reader& reader);
    void MainLoop();

    std::size_t m_reportLength;
    Handler m_handler;
    Ended m_ended;
    int m_eventFd = -1;
    std::mutex m_mutex;
    std::deque<Reader*> m_queue;
    bool m_mainStop = false;
    // Written by the main thread alone.
    std::atomic<std::int64_t> m_longestPass = 0;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<std::thread> m_readThreads;
    std::thread m_mainThread;
};

} // namespace bench
