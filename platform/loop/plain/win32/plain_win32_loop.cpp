#include "platform/loop/plain/win32/plain_win32_loop.h"

#include "platform/loop/win32/win32_event_queue.h"

#include <map>
#include <utility>
#include <windows.h>

namespace platform::loop::plain {

namespace {

class Win32PlainLoop final : public PlainEventQueue {
public:
    void Queue(std::function<void()> work) override { m_queue->Queue(std::move(work)); }

    std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) override
    {
        return m_queue->MakeWakeup(std::move(wake));
    }

    void RunAfter(std::chrono::milliseconds delay, std::weak_ptr<const void> lifetime,
        std::function<void()> work) override
    {
        // USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM bound what a timer may wait.
        const auto milliseconds = delay.count() < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM
            : delay.count() > USER_TIMER_MAXIMUM                     ? USER_TIMER_MAXIMUM
                                                                     : static_cast<UINT>(delay.count());
        const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, nullptr);
        if (id != 0)
            m_timers.emplace(id, Timer { std::move(lifetime), std::move(work) });
    }

    int Run() override
    {
        m_quitting = false;
        MSG message {};
        while (!m_quitting) {
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) {
                // WM_QUIT, or a loop that cannot go on.
                m_status = got == 0 ? static_cast<int>(message.wParam) : 1;
                break;
            }
            if (message.hwnd == nullptr && message.message == WM_TIMER) {
                RunTimer(message.wParam);
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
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

    void RunTimer(UINT_PTR id)
    {
        // One-shot: the system's timer repeats, so it ends here.
        ::KillTimer(nullptr, id);
        const auto found = m_timers.find(id);
        if (found == m_timers.end())
            return;
        Timer timer = std::move(found->second);
        m_timers.erase(found);
        if (!timer.lifetime.expired())
            timer.work();
    }

    std::unique_ptr<EventQueue> m_queue = win32::MakeWin32EventQueue();
    std::map<UINT_PTR, Timer> m_timers;
    bool m_quitting = false;
    int m_status = 0;
};

} // namespace

std::unique_ptr<PlainEventQueue> MakeWin32PlainLoop()
{
    return std::make_unique<Win32PlainLoop>();
}

} // namespace platform::loop::plain
