#include "platform/loop/qt/qt_event_queue.h"

#include "platform/loop/qt/linux/event_fd_wakeup.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace platform::loop::qt {

namespace {

class QtEventQueue final : public EventQueue {
public:
    void Queue(std::function<void()> work) override
    {
        QMetaObject::invokeMethod(&m_receiver, std::move(work), Qt::QueuedConnection);
    }

    std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) override
    {
        return MakeEventFdWakeup(std::move(wake));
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
