#include "bench/handoff_floor.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace bench {

namespace {

// What the main thread copies a report into: a full-speed device's largest report.
constexpr std::size_t kHandlerBufferBytes = 64;

std::int64_t Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Raise(int eventFd)
{
    const std::uint64_t one = 1;
    // NOTE: a write fails only on a full counter, which is readable already.
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof one);
}

} // namespace

HandOffFloor::HandOffFloor(
    std::vector<int> descriptors, std::size_t reportLength, Handler handler, Ended ended)
    : m_reportLength(reportLength)
    , m_handler(std::move(handler))
    , m_ended(std::move(ended))
    , m_eventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_eventFd < 0)
        throw std::runtime_error("eventfd failed");
    for (std::size_t node = 0; node < descriptors.size(); ++node) {
        auto reader = std::make_unique<Reader>();
        reader->node = node;
        reader->descriptor = descriptors[node];
        reader->report.resize(reportLength);
        m_readers.push_back(std::move(reader));
    }
    m_mainThread = std::thread([this] { MainLoop(); });
    for (auto& reader : m_readers)
        m_readThreads.emplace_back([this, &reader = *reader] { ReadLoop(reader); });
}

HandOffFloor::~HandOffFloor()
{
    for (auto& thread : m_readThreads)
        thread.join();
    {
        const std::lock_guard lock(m_mutex);
        m_mainStop = true;
    }
    Raise(m_eventFd);
    m_mainThread.join();
    close(m_eventFd);
}

std::int64_t HandOffFloor::LongestPassNanoseconds() const
{
    return m_longestPass.load(std::memory_order_relaxed);
}

void HandOffFloor::ReadLoop(Reader& reader)
{
    for (;;) {
        const ssize_t size = read(reader.descriptor, reader.report.data(), m_reportLength);
        if (size <= 0)
            break;
        std::unique_lock lock(m_mutex);
        reader.size = static_cast<std::size_t>(size);
        reader.handedOver = true;
        const bool wasEmpty = m_queue.empty();
        m_queue.push_back(&reader);
        if (wasEmpty)
            Raise(m_eventFd);
        reader.handedBack.wait(lock, [&reader] { return !reader.handedOver; });
        if (reader.stop)
            break;
    }
    m_ended(reader.node);
}

void HandOffFloor::MainLoop()
{
    std::deque<Reader*> batch;
    for (;;) {
        pollfd watched { .fd = m_eventFd, .events = POLLIN, .revents = 0 };
        if (poll(&watched, 1, -1) < 0)
            continue;
        const std::int64_t passStart = Now();
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(m_eventFd, &count, sizeof count);
        {
            const std::lock_guard lock(m_mutex);
            if (m_mainStop && m_queue.empty())
                return;
            batch.swap(m_queue);
        }
        for (Reader* reader : batch) {
            std::uint8_t bytes[kHandlerBufferBytes];
            const std::size_t size = std::min(reader->size, sizeof bytes);
            std::memcpy(bytes, reader->report.data(), size);
            const bool keepReading = m_handler(reader->node, std::span<const std::uint8_t>(bytes, size));
            {
                const std::lock_guard lock(m_mutex);
                reader->handedOver = false;
                reader->stop = !keepReading;
            }
            reader->handedBack.notify_one();
        }
        batch.clear();
        const std::int64_t pass = Now() - passStart;
        if (pass > m_longestPass.load(std::memory_order_relaxed))
            m_longestPass.store(pass, std::memory_order_relaxed);
    }
}

} // namespace bench
