#include "platform/loop/win32/win32_event_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/session_end.h"

#include <atomic>
#include <commctrl.h>
#include <optional>
#include <utility>

namespace platform::ui {

namespace {

constexpr wchar_t kApplicationClass[] = L"ZentioApplication";

std::atomic<HWND> g_endRequestWindow { nullptr };
std::atomic<bool> g_endRequested { false };
std::function<void()> g_destroyAtSessionEnd;
std::function<void()> g_resumeAfterCancelledEnd;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    (void)event;
    g_endRequested.store(true);
    PostMessageW(g_endRequestWindow.load(), win32::kEndRequestMessage, 0, 0);
    return TRUE;
}

// The application window: visible but of no size, it carries the program's
// taskbar entry, named by the application title, and owns the forms, whose
// tool-window frame has no entry of its own. The taskbar's Close and the
// session's end come to it and go on to the main form.
class Win32ApplicationPart final : public ApplicationPart, public win32::WindowMessageHandler {
public:
    explicit Win32ApplicationPart(const std::string& title)
    {
        INITCOMMONCONTROLSEX controls { sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS };
        InitCommonControlsEx(&controls);
        win32::RegisterOnce(kApplicationClass);
        m_window = CreateWindowExW(0, kApplicationClass, win32::Wide(title).c_str(),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
            GetModuleHandleW(nullptr), CreationParameter());
        win32::SetApplicationWindow(m_window);
    }

    ~Win32ApplicationPart() override
    {
        SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
        g_endRequestWindow.store(nullptr);
        win32::SetApplicationWindow(nullptr);
        Detach(m_window);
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

    void WatchCancelledEnds(std::function<void()> goesOn) override { m_goesOn = std::move(goesOn); }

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
    std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        (void)window;
        (void)lParam;
        switch (message) {
        case WM_CLOSE:
            // The taskbar's Close: the main form's close, with its close query.
            if (win32::MainFormWindow() != nullptr)
                SendMessageW(win32::MainFormWindow(), WM_CLOSE, 0, 0);
            return 0;
        case WM_QUERYENDSESSION:
            return QueryEndSession();
        case WM_ENDSESSION:
            if (wParam != FALSE)
                EndSessionNow();
            GoOnAfterCancelledEnd();
            return 0;
        case win32::kEndRequestMessage:
            if (m_requested)
                m_requested();
            return 0;
        default:
            return std::nullopt;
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
        // A second question before the first one's answer came: what the
        // first agreed close query released stays released, whatever this one says.
        if (agreed != FALSE)
            m_sessionEndAgreed = true;
        return agreed;
    }

    // The session goes on after all (another program refused its end, or the
    // user cancelled it): the main form's agreement is taken back, so that a
    // later request to end runs its close query again, and what the agreed
    // close query released is taken up again. A refused query released
    // nothing, and a second WM_ENDSESSION finds nothing to take up.
    void GoOnAfterCancelledEnd()
    {
        if (!std::exchange(m_sessionEndAgreed, false))
            return;
        if (m_goesOn)
            m_goesOn();
        if (g_resumeAfterCancelledEnd)
            g_resumeAfterCancelledEnd();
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
    std::function<void()> m_goesOn;
    bool m_inSessionQuery = false;
    bool m_sessionEndAgreed = false;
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

void ResumeAfterCancelledSessionEnd(std::function<void()> resume)
{
    g_resumeAfterCancelledEnd = std::move(resume);
}

} // namespace win32

} // namespace platform::ui
