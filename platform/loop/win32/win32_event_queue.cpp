#include "platform/loop/win32/win32_event_queue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <windows.h>

namespace platform::loop::win32 {

namespace {

constexpr UINT kRunWorkMessage = WM_APP + 1;
constexpr UINT kWakeMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"ZentioMainLoop";

class Win32Wakeup;

// The wake-ups a queue knows, by number: a wake-up message still on its way
// when its wake-up is gone finds no entry and runs nothing. Main thread only.
struct WakeupRegistry {
    std::map<std::uintptr_t, Win32Wakeup*> wakeups;
    std::uintptr_t lastNumber = 0;
};

class Win32Wakeup final : public Wakeup {
public:
    Win32Wakeup(HWND window, std::weak_ptr<WakeupRegistry> registry, std::uintptr_t number,
        std::function<void()> wake)
        : m_window(window)
        , m_registry(std::move(registry))
        , m_number(number)
        , m_wake(std::move(wake))
    {
    }

    ~Win32Wakeup() override
    {
        if (const auto registry = m_registry.lock())
            registry->wakeups.erase(m_number);
    }

    Win32Wakeup(const Win32Wakeup&) = delete;
    Win32Wakeup& operator=(const Win32Wakeup&) = delete;

    void Signal() override
    {
        if (!m_pending.exchange(true))
            PostMessageW(m_window, kWakeMessage, 0, static_cast<LPARAM>(m_number));
    }

    // Main thread, from the wake-up message.
    void Wake()
    {
        // Cleared first: a signal that comes while `wake` runs posts the next message.
        m_pending.store(false);
        m_wake();
    }

private:
    HWND m_window;
    std::weak_ptr<WakeupRegistry> m_registry;
    std::uintptr_t m_number;
    std::function<void()> m_wake;
    std::atomic<bool> m_pending { false };
};

class Win32EventQueue final : public EventQueue {
public:
    Win32EventQueue()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32EventQueue::WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClassName;
        // A second queue in the same process finds the class already there.
        RegisterClassExW(&windowClass);
        m_window
            = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32EventQueue() override
    {
        // Messages still posted to the window go with it.
        DestroyWindow(m_window);
    }

    Win32EventQueue(const Win32EventQueue&) = delete;
    Win32EventQueue& operator=(const Win32EventQueue&) = delete;

    void Queue(std::function<void()> work) override
    {
        m_work.push_back(std::move(work));
        PostMessageW(m_window, kRunWorkMessage, 0, 0);
    }

    std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) override
    {
        const std::uintptr_t number = ++m_registry->lastNumber;
        auto wakeup = std::make_unique<Win32Wakeup>(m_window, m_registry, number, std::move(wake));
        m_registry->wakeups.emplace(number, wakeup.get());
        return wakeup;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The window's stored pointer comes back as an integer.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        auto* queue = reinterpret_cast<Win32EventQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (queue != nullptr) {
            if (message == kRunWorkMessage) {
                queue->RunOne();
                return 0;
            }
            if (message == kWakeMessage) {
                queue->Wake(static_cast<std::uintptr_t>(lParam));
                return 0;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // One message per piece of work, so that work queued by work runs after what was already posted.
    void RunOne()
    {
        if (m_work.empty())
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        work();
    }

    void Wake(std::uintptr_t number)
    {
        const auto found = m_registry->wakeups.find(number);
        if (found != m_registry->wakeups.end())
            found->second->Wake();
    }

    HWND m_window = nullptr;
    std::deque<std::function<void()>> m_work;
    std::shared_ptr<WakeupRegistry> m_registry = std::make_shared<WakeupRegistry>();
};

} // namespace

std::unique_ptr<EventQueue> MakeWin32EventQueue()
{
    return std::make_unique<Win32EventQueue>();
}

} // namespace platform::loop::win32
