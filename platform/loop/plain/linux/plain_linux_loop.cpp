#include "platform/loop/plain/linux/plain_linux_loop.h"

#include "platform/base/linux/event_fd.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <poll.h>
#include <utility>
#include <vector>

namespace platform::loop::plain {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptors the loop polls, each with what runs when it is readable.
// Shared with the wake-ups and watches, which remove themselves when they go.
struct Sources {
    struct Source {
        int descriptor = -1;
        std::function<void()> readable;
    };
    std::map<int, Source> byId;
    int nextId = 0;

    int Add(int descriptor, std::function<void()> readable)
    {
        const int id = nextId++;
        byId.emplace(id, Source { descriptor, std::move(readable) });
        return id;
    }
};

class SourceWatch final : public DescriptorWatch {
public:
    SourceWatch(std::weak_ptr<Sources> sources, int id)
        : m_sources(std::move(sources))
        , m_id(id)
    {
    }
    ~SourceWatch() override
    {
        if (const auto sources = m_sources.lock())
            sources->byId.erase(m_id);
    }

private:
    std::weak_ptr<Sources> m_sources;
    int m_id;
};

class EventFdWakeup final : public Wakeup {
public:
    EventFdWakeup(
        linux_system::EventFd counter, std::function<void()> wake, const std::shared_ptr<Sources>& sources)
        : m_counter(std::move(counter))
        , m_wake(std::move(wake))
        , m_sources(sources)
        , m_id(sources->Add(m_counter.Descriptor(), [this] { Woken(); }))
    {
    }
    ~EventFdWakeup() override
    {
        if (const auto sources = m_sources.lock())
            sources->byId.erase(m_id);
    }

    void Signal() override
    {
        // Raised already and not yet seen by the callback: it sees this signal's cause too.
        if (m_signalled.exchange(true))
            return;
        // NOTE: Signal fails only on a full counter, which is readable already.
        [[maybe_unused]] const Status signalled = m_counter.Signal();
    }

private:
    void Woken()
    {
        m_counter.Drain();
        // Cleared after the drain and before the callback: a later signal raises the counter again.
        m_signalled.store(false);
        m_wake();
    }

    linux_system::EventFd m_counter;
    std::atomic<bool> m_signalled { false };
    std::function<void()> m_wake;
    std::weak_ptr<Sources> m_sources;
    int m_id;
};

class PollLoop final : public LinuxPlainLoop {
public:
    void Queue(std::function<void()> work) override { m_work.push_back(std::move(work)); }

    std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) override
    {
        Result<linux_system::EventFd> counter = linux_system::EventFd::Create();
        if (!counter)
            return nullptr;
        return std::make_unique<EventFdWakeup>(std::move(counter).Value(), std::move(wake), m_sources);
    }

    void RunAfter(std::chrono::milliseconds delay, std::weak_ptr<const void> lifetime,
        std::function<void()> work) override
    {
        m_timers.emplace(Clock::now() + delay, Timer { std::move(lifetime), std::move(work) });
    }

    std::unique_ptr<DescriptorWatch> WatchDescriptor(int descriptor, std::function<void()> readable) override
    {
        return std::make_unique<SourceWatch>(m_sources, m_sources->Add(descriptor, std::move(readable)));
    }

    int Run() override
    {
        m_quitting = false;
        while (!m_quitting) {
            RunQueuedWork();
            RunDueTimers();
            if (m_quitting)
                break;
            PollOnce();
        }
        return m_status;
    }

    void Quit(int status) override
    {
        m_status = status;
        m_quitting = true;
    }

private:
    struct Timer {
        std::weak_ptr<const void> lifetime;
        std::function<void()> work;
    };

    // What is queued now runs now; what it queues runs on the next pass, after the sources are looked at.
    void RunQueuedWork()
    {
        std::deque<std::function<void()>> work = std::exchange(m_work, {});
        while (!work.empty() && !m_quitting) {
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            next();
        }
        // Work left behind by a Quit stays queued, in order, ahead of what came since.
        for (auto item = work.rbegin(); item != work.rend(); ++item)
            m_work.push_front(std::move(*item));
    }

    void RunDueTimers()
    {
        const Clock::time_point now = Clock::now();
        while (!m_quitting && !m_timers.empty() && m_timers.begin()->first <= now) {
            Timer timer = std::move(m_timers.begin()->second);
            m_timers.erase(m_timers.begin());
            if (!timer.lifetime.expired())
                timer.work();
        }
    }

    // Milliseconds poll may sleep: none with work waiting, until the next timer, or without end.
    [[nodiscard]] int PollTimeout() const
    {
        if (!m_work.empty())
            return 0;
        if (m_timers.empty())
            return -1;
        const auto wait = m_timers.begin()->first - Clock::now();
        if (wait <= Clock::duration::zero())
            return 0;
        // Rounded up, so that a timer is never seen early and polled for again at once.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return milliseconds > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(milliseconds);
    }

    void PollOnce()
    {
        std::vector<pollfd> polled;
        std::vector<int> ids;
        for (const auto& [id, source] : m_sources->byId) {
            polled.push_back({ source.descriptor, POLLIN, 0 });
            ids.push_back(id);
        }
        const int ready = ::poll(polled.data(), polled.size(), PollTimeout());
        if (ready <= 0)
            return; // a timeout, or EINTR: the next pass looks again
        for (std::size_t index = 0; index < polled.size() && !m_quitting; ++index) {
            if (polled[index].revents == 0)
                continue;
            // A callback before this one may have removed the source.
            const auto source = m_sources->byId.find(ids[index]);
            if (source != m_sources->byId.end()) {
                const std::function<void()> readable = source->second.readable;
                readable();
            }
        }
    }

    std::shared_ptr<Sources> m_sources = std::make_shared<Sources>();
    std::deque<std::function<void()>> m_work;
    std::multimap<Clock::time_point, Timer> m_timers;
    bool m_quitting = false;
    int m_status = 0;
};

} // namespace

std::unique_ptr<LinuxPlainLoop> MakeLinuxPlainLoop()
{
    return std::make_unique<PollLoop>();
}

} // namespace platform::loop::plain
