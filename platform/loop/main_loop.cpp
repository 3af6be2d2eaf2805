#include "platform/loop/main_loop.h"

#include <utility>

namespace platform::loop {

namespace {

// Only the main thread makes, posts to and enters a main loop, so this needs no lock.
MainLoop* g_current = nullptr;

} // namespace

MainLoop::MainLoop(std::unique_ptr<EventQueue> queue)
    : m_queue(std::move(queue))
    , m_previous(std::exchange(g_current, this))
{
}

MainLoop::~MainLoop()
{
    if (g_current == this)
        g_current = m_previous;
}

void MainLoop::Post(std::weak_ptr<const void> lifetime, std::function<void()> work)
{
    if (m_entered)
        Queue({ std::move(lifetime), std::move(work) });
    else
        m_waiting.push_back({ std::move(lifetime), std::move(work) });
}

void MainLoop::Enter()
{
    m_entered = true;
    for (WaitingWork& item : std::exchange(m_waiting, {})) {
        if (!item.lifetime.expired())
            Queue(std::move(item));
    }
}

std::unique_ptr<Wakeup> MainLoop::MakeWakeup(std::function<void()> wake)
{
    return m_queue->MakeWakeup(std::move(wake));
}

void MainLoop::Queue(WaitingWork item)
{
    m_queue->Queue([item = std::move(item)] {
        if (!item.lifetime.expired())
            item.work();
    });
}

void PostToMainLoop(std::weak_ptr<const void> lifetime, std::function<void()> work)
{
    if (g_current != nullptr)
        g_current->Post(std::move(lifetime), std::move(work));
}

void EnterMainLoop()
{
    if (g_current != nullptr)
        g_current->Enter();
}

std::unique_ptr<Wakeup> MakeMainLoopWakeup(std::function<void()> wake)
{
    if (g_current == nullptr)
        return nullptr;
    return g_current->MakeWakeup(std::move(wake));
}

} // namespace platform::loop
