#include "platform/loop/qt/qt_event_queue.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <utility>

namespace platform::loop::qt {

namespace {

class QtWakeup final : public Wakeup {
public:
    explicit QtWakeup(std::function<void()> wake)
        : m_wake(std::move(wake))
    {
    }

    void Signal() override
    {
        if (m_pending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            &m_receiver,
            [this] {
                // Cleared first: a signal that comes while the callback runs brings another pass.
                m_pending.store(false);
                m_wake();
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> m_wake;
    std::atomic<bool> m_pending = false;
    // Last, so it goes first: Qt drops the call still queued for it.
    QObject m_receiver;
};

class QtEventQueue final : public EventQueue {
public:
    void Queue(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(&m_receiver, std::move(work), Qt::QueuedConnection);
    }

    std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) override
    {
        return std::make_unique<QtWakeup>(std::move(wake));
    }

private:
    QObject m_receiver;
};

} // namespace

std::unique_ptr<EventQueue> MakeQtEventQueue()
{
    return std::make_unique<QtEventQueue>();
}

} // namespace platform::loop::qt
