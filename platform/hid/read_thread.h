#pragma once

#include "platform/hid/backend.h"
#include "platform/loop/main_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::hid {

// Where the reports of one reader go, called on the main thread.
struct ReportSink {
    // ReportID is the report's first byte, Data and Size the rest; Data is valid during the call only.
    std::function<void(std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size)> report;
    // A read failed with the system's error code. Empty: failures are told to nobody.
    std::function<void(int error)> readError;
};

// The hand-over of reports from reader threads to the main thread. A reader
// queues what it read, signals the main loop's wake-up and waits until the
// main thread has run it; so each reader has at most one report in hand, and
// reports run one at a time in the order they were handed over.
class ReportHandOffs {
public:
    // `wakeup` is signalled whenever a hand-off starts waiting; its callback
    // calls RunWaiting. It must outlive every reader of these hand-offs.
    explicit ReportHandOffs(platform::loop::Wakeup& wakeup);
    ReportHandOffs(const ReportHandOffs&) = delete;
    ReportHandOffs& operator=(const ReportHandOffs&) = delete;
    ~ReportHandOffs();

    // Main thread: runs the hand-offs waiting at the call, oldest first; those
    // handed over meanwhile wait for the next call. A handler may call it
    // again; each hand-off still runs once.
    void RunWaiting();

private:
    friend class TJvHidDeviceReadThread;

    // One reader's side of the hand-over; every field but the buffer is
    // guarded by m_mutex. The buffer is the reader's while nothing is handed
    // over and the main thread's while it is.
    struct Reader {
        enum class Kind { Report, ReadError };

        ReportSink sink;
        std::vector<std::uint8_t> buffer;
        Kind kind = Kind::Report;
        std::size_t size = 0;
        int error = 0;
        bool handedOver = false;
        bool stopRequested = false;
        std::condition_variable changed;
    };

    // Reader thread, m_mutex held by `lock`: queues the reader's hand-off,
    // lets go of the lock and wakes the main thread.
    void HandOver(Reader& reader, const std::shared_ptr<Reader>& shared, std::unique_lock<std::mutex>& lock);
    // Reader thread, m_mutex held: waits until the reader's hand-off has run or the reader is stopped.
    void AwaitHandler(Reader& reader, std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::deque<std::shared_ptr<Reader>> m_waiting;
    platform::loop::Wakeup& m_wakeup;
};

// Reads the input reports of one device on a thread of its own and hands each
// one to the main thread.
class TJvHidDeviceReadThread {
public:
    // Starts reading at once. `channel` must stay open until Stop has returned.
    // `failurePause` is the wait after a failed read, so that a device whose
    // reads keep failing is not read in a busy loop.
    TJvHidDeviceReadThread(ReportHandOffs& handOffs, DeviceChannel& channel, std::uint16_t reportLength,
        std::chrono::milliseconds failurePause, ReportSink sink);
    // Stops the reader (see Stop).
    ~TJvHidDeviceReadThread();

    TJvHidDeviceReadThread(const TJvHidDeviceReadThread&) = delete;
    TJvHidDeviceReadThread& operator=(const TJvHidDeviceReadThread&) = delete;

    // Main thread: wakes the reader at once wherever it waits (in its read,
    // in its pause, for its hand-off) and waits for its end; then runs the
    // waiting hand-offs, so a report this reader had handed over is still
    // delivered. It never runs the event loop. Later calls do nothing.
    void Stop();

private:
    void Run(std::chrono::milliseconds failurePause);

    ReportHandOffs& m_handOffs;
    DeviceChannel& m_channel;
    std::shared_ptr<ReportHandOffs::Reader> m_reader;
    std::thread m_thread;
};

} // namespace platform::hid
