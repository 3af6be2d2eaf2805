#include "platform/loop/win32/win32_event_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/session_end.h"

#include <atomic>
#include <commctrl.h>

namespace platform::ui {

namespace {

constexpr wchar_t kApplicationClass[] = L"ZentioApplication";
// Posted by the console's control handler, which runs on a thread of its own.
constexpr UINT kEndRequestMessage = WM_APP + 20;

std::atomic<HWND> g_endRequestWindow { nullptr };
std::atomic<bool> g_endRequested { false };
std::function<void()> g_destroyAtSessionEnd;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    (void)event;
    g_endRequested.store(true);
    PostMessageW(g_endRequestWindow.load(), kEndRequestMessage, 0, 0);
    return TRUE;
}

// The application window: visible but of no size, it carries the program's
// taskbar entry, named by the application title, and owns the forms, whose
// tool-window frame has no entry of its own. The taskbar's Close and the
// session's end come to it and go on to the main form.
class Win32ApplicationPart final : public ApplicationPart {
public:
    explicit Win32ApplicationPart(const std::string& title)
    {
        INITCOMMONCONTROLSEX controls { sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS };
        InitCommonControlsEx(&controls);
        win32::RegisterOnce(kApplicationClass, &Win32ApplicationPart::WindowProc);
        m_window = CreateWindowExW(0, kApplicationClass, win32::Wide(title).c_str(),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
            GetModuleHandleW(nullptr), this);
        win32::SetApplicationWindow(m_window);
    }

    ~Win32ApplicationPart() override
    {
        SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
        g_endRequestWindow.store(nullptr);
        win32::SetApplicationWindow(nullptr);
        DestroyWindow(m_window);
    }

    Win32ApplicationPart(const Win32ApplicationPart&) = delete;
    Win32ApplicationPart& operator=(const Win32ApplicationPart&) = delete;

    void WatchEndRequests(std::function<void()> requested) override
    {
        m_requested = std::move(requested);
        g_endRequestWindow.store(m_window);
        SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    }

    [[nodiscard]] bool EndRequested() const override { return g_endRequested.load(); }

    void RunLoop() override
    {
        MSG message {};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    std::unique_ptr<platform::loop::EventQueue> MakeEventQueue() override
    {
        return platform::loop::win32::MakeWin32EventQueue();
    }

    void Quit() override
    {
        // The close query of a session's end: whether the program ends is the session's to say
        // (WM_ENDSESSION).
        if (m_inSessionQuery)
            return;
        PostQuitMessage(0);
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(win32::FromInteger<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* part = win32::FromInteger<Win32ApplicationPart*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (part == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_CLOSE:
            // The taskbar's Close: the main form's close, with its close query.
            if (win32::MainFormWindow() != nullptr)
                SendMessageW(win32::MainFormWindow(), WM_CLOSE, 0, 0);
            return 0;
        case WM_QUERYENDSESSION:
            return part->QueryEndSession();
        case WM_ENDSESSION:
            if (wParam != FALSE)
                EndSessionNow();
            return 0;
        case kEndRequestMessage:
            if (part->m_requested)
                part->m_requested();
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    LRESULT QueryEndSession()
    {
        const HWND mainForm = win32::MainFormWindow();
        if (mainForm == nullptr)
            return TRUE;
        m_inSessionQuery = true;
        const LRESULT agreed = SendMessageW(mainForm, win32::kRunCloseQueryMessage, 0, 0);
        m_inSessionQuery = false;
        return agreed;
    }

    [[noreturn]] static void EndSessionNow()
    {
        // The process may be ended as soon as WM_ENDSESSION returns: the
        // forms are destroyed and the process ends here, from inside whatever
        // loop runs now (an error box's as well as the main loop).
        if (g_destroyAtSessionEnd)
            g_destroyAtSessionEnd();
        ExitProcess(0);
    }

    HWND m_window = nullptr;
    std::function<void()> m_requested;
    bool m_inSessionQuery = false;
};

} // namespace

std::unique_ptr<ApplicationPart> MakeApplicationPart(
    const std::string& executablePath, const std::string& title)
{
    (void)executablePath;
    return std::make_unique<Win32ApplicationPart>(title);
}

namespace win32 {

void DestroyAtSessionEnd(std::function<void()> destroy)
{
    g_destroyAtSessionEnd = std::move(destroy);
}

} // namespace win32

} // namespace platform::ui
