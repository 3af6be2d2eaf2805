#include "platform/hid/read_thread.h"

#include <algorithm>
#include <utility>

namespace platform::hid {

ReportHandOffs::ReportHandOffs(platform::loop::Wakeup& wakeup)
    : m_wakeup(wakeup)
{
}

ReportHandOffs::~ReportHandOffs() = default;

void ReportHandOffs::RunWaiting()
{
    // Only the hand-offs waiting now. A reader whose report has run hands over
    // its next one at once; running those too would hold the main loop here
    // for as long as reports keep coming, with no painting and no input. They
    // signal the wake-up again, so the loop comes back for them after its other events.
    std::size_t waitingNow = 0;
    {
        const std::lock_guard lock(m_mutex);
        waitingNow = m_waiting.size();
    }
    for (; waitingNow > 0; --waitingNow) {
        std::shared_ptr<Reader> reader;
        {
            const std::lock_guard lock(m_mutex);
            if (m_waiting.empty())
                return;
            reader = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // Run without the lock: the handler may release devices and so stop readers.
        if (reader->kind == Reader::Kind::Report) {
            reader->sink.report(
                reader->buffer[0], reader->buffer.data() + 1, static_cast<std::uint16_t>(reader->size - 1));
        } else {
            reader->sink.readError(reader->error);
        }
        {
            const std::lock_guard lock(m_mutex);
            reader->handedOver = false;
        }
        reader->changed.notify_one();
    }
}

void ReportHandOffs::HandOver(
    Reader& reader, const std::shared_ptr<Reader>& shared, std::unique_lock<std::mutex>& lock)
{
    reader.handedOver = true;
    m_waiting.push_back(shared);
    // Signalled without the lock: the main thread, woken at once on another
    // core, would otherwise find the lock still held by the signal's system
    // call, and sleep on it until the reader let go.
    lock.unlock();
    m_wakeup.Signal();
}

void ReportHandOffs::AwaitHandler(Reader& reader, std::unique_lock<std::mutex>& lock)
{
    reader.changed.wait(lock, [&reader] { return !reader.handedOver || reader.stopRequested; });
}

TJvHidDeviceReadThread::TJvHidDeviceReadThread(ReportHandOffs& handOffs, DeviceChannel& channel,
    std::uint16_t reportLength, std::chrono::milliseconds failurePause, ReportSink sink)
    : m_handOffs(handOffs)
    , m_channel(channel)
    , m_reader(std::make_shared<ReportHandOffs::Reader>())
{
    m_reader->sink = std::move(sink);
    m_reader->buffer.resize(reportLength);
    m_thread = std::thread([this, failurePause] { Run(failurePause); });
}

TJvHidDeviceReadThread::~TJvHidDeviceReadThread()
{
    Stop();
}

void TJvHidDeviceReadThread::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_handOffs.m_mutex);
        m_reader->stopRequested = true;
    }
    m_reader->changed.notify_one();
    m_channel.Wake();
    m_thread.join();
    m_handOffs.RunWaiting();
}

void TJvHidDeviceReadThread::Run(std::chrono::milliseconds failurePause)
{
    ReportHandOffs::Reader& reader = *m_reader;
    std::unique_lock lock(m_handOffs.m_mutex);
    while (!reader.stopRequested) {
        lock.unlock();
        std::fill(reader.buffer.begin(), reader.buffer.end(), std::uint8_t { 0 });
        const ReadResult result = m_channel.ReadReport(reader.buffer);
        lock.lock();
        switch (result.outcome) {
        case ReadOutcome::Report:
            // A read that delivered nothing is passed over.
            if (result.size == 0)
                break;
            reader.kind = ReportHandOffs::Reader::Kind::Report;
            reader.size = std::min(result.size, reader.buffer.size());
            m_handOffs.HandOver(reader, m_reader, lock);
            // While the handler runs, the reader sleeps on the device, not on
            // the handler: a handler that is done before the next report comes,
            // as most are, has no thread to wake.
            if (!m_channel.AwaitReadable()) {
                // Only a stop wakes the channel, and it is closed next.
                return;
            }
            lock.lock();
            m_handOffs.AwaitHandler(reader, lock);
            break;
        case ReadOutcome::Woken:
            // Only a stop wakes the channel, and it is closed next.
            return;
        case ReadOutcome::Failed:
            if (reader.sink.readError) {
                reader.kind = ReportHandOffs::Reader::Kind::ReadError;
                reader.error = result.error;
                m_handOffs.HandOver(reader, m_reader, lock);
                lock.lock();
                m_handOffs.AwaitHandler(reader, lock);
            }
            reader.changed.wait_for(lock, failurePause, [&reader] { return reader.stopRequested; });
            break;
        case ReadOutcome::Gone:
            return;
        }
    }
}

} // namespace platform::hid
