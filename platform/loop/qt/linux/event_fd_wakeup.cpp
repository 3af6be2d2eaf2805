#include "platform/loop/qt/linux/event_fd_wakeup.h"

#include "platform/base/linux/event_fd.h"

#include <QSocketNotifier>
#include <atomic>
#include <utility>

namespace platform::loop::qt {

namespace {

class EventFdWakeup final : public Wakeup {
public:
    EventFdWakeup(linux_system::EventFd counter, std::function<void()> wake)
        : m_counter(std::move(counter))
        , m_wake(std::move(wake))
        , m_notifier(m_counter.Descriptor(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] {
            m_counter.Drain();
            // Cleared after the drain and before the callback: a signal from
            // here on raises the counter again, and one that came before is
            // seen by the callback, which looks at what it was signalled for.
            m_signalled.store(false);
            m_wake();
        });
    }

    void Signal() override
    {
        // The counter is raised already, and the callback has not run yet:
        // it sees this signal's cause too. Spares a write per signal when
        // several threads signal within one pass of the loop.
        if (m_signalled.exchange(true))
            return;
        // NOTE: Signal fails only on a full counter, which is readable already.
        [[maybe_unused]] const Status signalled = m_counter.Signal();
    }

private:
    linux_system::EventFd m_counter;
    std::atomic<bool> m_signalled { false };
    std::function<void()> m_wake;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<Wakeup> MakeEventFdWakeup(std::function<void()> wake)
{
    Result<linux_system::EventFd> counter = linux_system::EventFd::Create();
    if (!counter)
        return nullptr;
    return std::make_unique<EventFdWakeup>(std::move(counter).Value(), std::move(wake));
}

} // namespace platform::loop::qt
