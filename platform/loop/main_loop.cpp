#include "platform/loop/main_loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

namespace platform::loop {

namespace {

struct WaitingWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

// Only the main thread posts and enters the loop, so this needs no lock.
struct MainLoopState {
    bool entered = false;
    std::vector<WaitingWork> waiting;
};

MainLoopState& State()
{
    static MainLoopState state;
    return state;
}

void Queue(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace

void PostToMainLoop(QObject* context, std::function<void()> work)
{
    if (State().entered)
        Queue(context, std::move(work));
    else
        State().waiting.push_back({ context, std::move(work) });
}

void EnterMainLoop()
{
    MainLoopState& state = State();
    state.entered = true;
    for (WaitingWork& item : std::exchange(state.waiting, {})) {
        if (!item.context.isNull())
            Queue(item.context, std::move(item.work));
    }
}

} // namespace platform::loop
