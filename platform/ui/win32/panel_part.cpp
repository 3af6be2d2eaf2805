#include "platform/ui/list_box.h"
#include "platform/ui/panel.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

namespace platform::ui {

namespace {

constexpr wchar_t kPanelClass[] = L"ZentioPanel";

// A panel in its own colour with a raised bevel of one pixel. Keyboard
// navigation goes into its children (WS_EX_CONTROLPARENT).
class Win32PanelPart final : public win32::WindowPart<ControlPart> {
public:
    explicit Win32PanelPart(TPanel& panel)
        : WindowPart(panel)
    {
        MakeIfParentHasWindow();
    }

private:
    HWND CreateNative(HWND parent) override
    {
        win32::RegisterOnce(kPanelClass);
        return win32::CreateChildWindow(
            kPanelClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, HeldBounds(), parent, CreationParameter());
    }

    // A panel has no text of its own to show.
    void ShowText() override { }

    void Paint()
    {
        PAINTSTRUCT paint {};
        const HDC dc = BeginPaint(Handle(), &paint);
        RECT client {};
        GetClientRect(Handle(), &client);
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
        EndPaint(Handle(), &paint);
    }

    std::optional<LRESULT> HandlePartMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        (void)wParam;
        (void)lParam;
        if (message != WM_PAINT)
            return std::nullopt;
        Paint();
        return 0;
    }
};

// The list's entries are the neutral list's; its window, a system list box, stays empty.
class Win32ListBoxPart final : public win32::WindowPart<ControlPart> {
public:
    explicit Win32ListBoxPart(TListBox& listBox)
        : WindowPart(listBox)
    {
        MakeIfParentHasWindow();
    }

private:
    HWND CreateNative(HWND parent) override
    {
        return win32::CreateChildWindow(
            L"LISTBOX", LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE, HeldBounds(), parent, nullptr);
    }

    void ShowText() override { }
    void ShowFont() override
    {
        SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(Fonts().Drawing()), TRUE);
    }
};

} // namespace

std::unique_ptr<ControlPart> MakePart(TPanel& panel)
{
    return std::make_unique<Win32PanelPart>(panel);
}

std::unique_ptr<ControlPart> MakePart(TListBox& listBox)
{
    return std::make_unique<Win32ListBoxPart>(listBox);
}

} // namespace platform::ui
