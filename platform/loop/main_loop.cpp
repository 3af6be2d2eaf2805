#include "platform/loop/main_loop.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace platform::loop {

namespace {

// Only the main thread makes, posts to and enters a main loop, so this needs no lock.
MainLoop* g_current = nullptr;

void Queue(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace

MainLoop::MainLoop()
    : m_previous(std::exchange(g_current, this))
{
}

MainLoop::~MainLoop()
{
    if (g_current == this)
        g_current = m_previous;
}

void MainLoop::Post(QObject* context, std::function<void()> work)
{
    if (m_entered)
        Queue(context, std::move(work));
    else
        m_waiting.push_back({ context, std::move(work) });
}

void MainLoop::Enter()
{
    m_entered = true;
    for (WaitingWork& item : std::exchange(m_waiting, {})) {
        if (!item.context.isNull())
            Queue(item.context, std::move(item.work));
    }
}

void PostToMainLoop(QObject* context, std::function<void()> work)
{
    if (g_current != nullptr)
        g_current->Post(context, std::move(work));
}

void EnterMainLoop()
{
    if (g_current != nullptr)
        g_current->Enter();
}

} // namespace platform::loop
