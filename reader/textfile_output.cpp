#include "reader/textfile_output.h"

#include "reader/prometheus_exposition.h"
#include "reader/textfile_write.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace reader {

namespace {

constexpr std::chrono::seconds kLeastInterval { 1 };

} // namespace

struct TextfileOutput::State {
    std::string path;

    std::mutex mutex;
    std::condition_variable changed;
    MetricsSnapshot snapshot;
    // The snapshot differs from the file.
    bool dirty = false;
    bool flushRequested = false;
    bool stopping = false;
    // Counts the writes, so Flush can wait for the one it asked for.
    std::uint64_t writes = 0;
    std::condition_variable written;
    std::chrono::steady_clock::time_point lastWrite;
    std::string lastFailure;

    std::thread writer;

    // Takes the snapshot under the lock and writes it without.
    void WriteOut(std::unique_lock<std::mutex>& lock)
    {
        const auto exposition = FormatExposition(snapshot);
        dirty = false;
        lastWrite = std::chrono::steady_clock::now();
        lock.unlock();
        auto failure = ReplaceFile(path, exposition);
        lock.lock();
        // A failure is told once until the file can be written again, not each second.
        if (!failure.empty() && failure != lastFailure)
            std::fprintf(stderr, "zentio-thermo-read: cannot write %s: %s\n", path.c_str(), failure.c_str());
        lastFailure = std::move(failure);
        ++writes;
        written.notify_all();
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            // Asleep without a deadline while the file is up to date.
            changed.wait(lock, [this] { return dirty || stopping; });
            if (stopping)
                break;
            const auto due = lastWrite + kLeastInterval;
            if (!flushRequested && std::chrono::steady_clock::now() < due) {
                changed.wait_until(lock, due, [this] { return flushRequested || stopping; });
                if (stopping)
                    break;
            }
            flushRequested = false;
            WriteOut(lock);
        }
        // The end writes what the once-a-second rule held back.
        if (dirty)
            WriteOut(lock);
    }

    template <class Change> void Apply(Change&& change)
    {
        {
            const std::lock_guard lock(mutex);
            change(snapshot);
            if (dirty)
                return;
            dirty = true;
        }
        changed.notify_one();
    }
};

std::unique_ptr<TextfileOutput> TextfileOutput::Start(const std::string& path, std::string& error)
{
    auto state = std::make_unique<State>();
    state->path = path;
    const auto failure = ReplaceFile(path, FormatExposition(state->snapshot));
    if (!failure.empty()) {
        error = "cannot write the textfile " + path + ": " + failure;
        return nullptr;
    }
    state->lastWrite = std::chrono::steady_clock::now();
    State* shared = state.get();
    state->writer = std::thread([shared] { shared->Run(); });
    return std::unique_ptr<TextfileOutput>(new TextfileOutput(std::move(state)));
}

TextfileOutput::TextfileOutput(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

TextfileOutput::~TextfileOutput()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_one();
    m_state->writer.join();
}

void TextfileOutput::DeviceArrived(const DeviceIdentity& device)
{
    m_state->Apply([&](MetricsSnapshot& snapshot) { snapshot.DeviceArrived(device); });
}

void TextfileOutput::DeviceRemoved(const DeviceIdentity& device)
{
    m_state->Apply([&](MetricsSnapshot& snapshot) { snapshot.DeviceRemoved(device); });
}

void TextfileOutput::Report(const DeviceIdentity& device, const Reading& reading)
{
    m_state->Apply([&](MetricsSnapshot& snapshot) { snapshot.Report(device, reading); });
}

void TextfileOutput::CorrectionChanged(std::int32_t correction)
{
    m_state->Apply([&](MetricsSnapshot& snapshot) { snapshot.CorrectionChanged(correction); });
}

void TextfileOutput::Flush()
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->dirty)
        return;
    const auto target = m_state->writes + 1;
    m_state->flushRequested = true;
    m_state->changed.notify_one();
    m_state->written.wait(lock, [&] { return m_state->writes >= target; });
}

} // namespace reader
