#include "platform/ui/form.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

#include <optional>

namespace platform::ui {

namespace {

constexpr wchar_t kFormClass[] = L"ZentioForm";

struct FrameStyle {
    DWORD style = 0;
    DWORD extendedStyle = 0;
};

FrameStyle StyleOf(TFormBorderStyle borderStyle)
{
    switch (borderStyle) {
    case TFormBorderStyle::bsSizeToolWin:
        // The tool window's narrow title bar with the close button alone; the
        // application window, which owns the form, carries the taskbar entry.
        return { WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW };
    case TFormBorderStyle::bsSizeable:
        break;
    }
    return { WS_OVERLAPPEDWINDOW, 0 };
}

// A form's window, made when the form is first shown: OnCreate has run by
// then, so the first client size it reports (and the OnResize that follows)
// comes after it, and its controls' windows are made from what they hold.
class Win32FormPart final : public win32::WindowPart<FormPart> {
public:
    explicit Win32FormPart(TForm& form)
        : WindowPart(form)
        , m_form(form)
    {
    }

    ~Win32FormPart() override
    {
        if (win32::MainFormWindow() == Handle() && Handle() != nullptr)
            win32::SetMainFormWindow(nullptr);
    }

    Win32FormPart(const Win32FormPart&) = delete;
    Win32FormPart& operator=(const Win32FormPart&) = delete;

    // A form's place is its outer bounds (SetOuterBounds).
    void SetBounds(const Bounds& bounds) override { (void)bounds; }

    void SetBorderStyle(TFormBorderStyle style) override
    {
        m_borderStyle = style;
        if (Handle() == nullptr)
            return;
        const FrameStyle frame = StyleOf(style);
        SetWindowLongPtrW(Handle(), GWL_STYLE, static_cast<LONG_PTR>(frame.style | WS_CLIPCHILDREN));
        SetWindowLongPtrW(Handle(), GWL_EXSTYLE, static_cast<LONG_PTR>(frame.extendedStyle));
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
            SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void SetOuterBounds(const Bounds& outer) override
    {
        m_outer = outer;
        if (Handle() != nullptr)
            MoveWindow(Handle(), win32::ToScreen(outer.left), win32::ToScreen(outer.top),
                win32::ToScreen(outer.width), win32::ToScreen(outer.height), TRUE);
    }

    void Show() override
    {
        MakeWindows(win32::ApplicationWindow());
        ShowWindow(Handle(), SW_SHOWNORMAL);
        UpdateWindow(Handle());
    }

private:
    HWND CreateNative(HWND owner) override
    {
        win32::RegisterOnce(kFormClass);
        const FrameStyle frame = StyleOf(m_borderStyle);
        const HWND window = CreateWindowExW(frame.extendedStyle, kFormClass, win32::Wide(HeldText()).c_str(),
            frame.style | WS_CLIPCHILDREN, win32::ToScreen(m_outer.left), win32::ToScreen(m_outer.top),
            win32::ToScreen(m_outer.width), win32::ToScreen(m_outer.height), owner, nullptr,
            GetModuleHandleW(nullptr), CreationParameter());
        if (win32::MainFormWindow() == nullptr)
            win32::SetMainFormWindow(window);
        return window;
    }

    void Created() override
    {
        // Where the window was made without a WM_SIZE, the size it has now is the first.
        if (!m_lastClient) {
            RECT client {};
            GetClientRect(Handle(), &client);
            ReportClient(client.right, client.bottom);
        }
    }

    // The form's own position and size come from SetOuterBounds.
    void PlaceNative() override { }

    void ReportClient(int width, int height)
    {
        const std::pair<int, int> client { win32::FromScreen(width), win32::FromScreen(height) };
        if (m_lastClient == client)
            return;
        m_lastClient = client;
        m_form.ClientResized(client.first, client.second);
    }

    void Activated(bool active)
    {
        if (!active) {
            const HWND focus = GetFocus();
            m_lastFocus = focus != nullptr && IsChild(Handle(), focus) != FALSE ? focus : nullptr;
            return;
        }
        // The window comes back: the control that had the focus has it again, caret and selection as they
        // were.
        if (m_lastFocus != nullptr && IsWindow(m_lastFocus) != FALSE) {
            ::SetFocus(m_lastFocus);
            return;
        }
        // The first activation: the first control that takes the focus, with its text selected.
        const HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE);
        if (first != nullptr && first != Handle()) {
            ::SetFocus(first);
            SendMessageW(first, EM_SETSEL, 0, -1);
        }
    }

    std::optional<LRESULT> HandlePartMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED)
                ReportClient(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            // The window stays until the application destroys it.
            (void)m_form.CloseQuery();
            return 0;
        case win32::kRunCloseQueryMessage:
            return m_form.CloseQuery() ? TRUE : FALSE;
        case WM_ACTIVATE:
            Activated(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        default:
            return std::nullopt;
        }
    }

    TForm& m_form;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    Bounds m_outer;
    std::optional<std::pair<int, int>> m_lastClient;
    HWND m_lastFocus = nullptr;
};

} // namespace

std::unique_ptr<FormPart> MakePart(TForm& form)
{
    return std::make_unique<Win32FormPart>(form);
}

} // namespace platform::ui
