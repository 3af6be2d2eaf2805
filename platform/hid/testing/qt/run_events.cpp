#include "platform/hid/testing/qt/run_events.h"

#include "platform/loop/qt/qt_event_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace platform::hid::testing {

void EnsureCoreApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "zentio-test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
}

std::unique_ptr<platform::loop::EventQueue> MakeTestEventQueue()
{
    EnsureCoreApplication();
    return platform::loop::qt::MakeQtEventQueue();
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // Bounds each wait for an event, so that the deadline is noticed.
    QTimer heartbeat;
    heartbeat.start(std::chrono::milliseconds(50));
    while (!done()) {
        if (deadline.hasExpired()) {
            // One pass may have held the loop past the deadline: what had come meanwhile still counts.
            RunWaitingEvents();
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void RunWaitingEvents()
{
    // Two passes: work that the first pass posts runs in the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace platform::hid::testing
