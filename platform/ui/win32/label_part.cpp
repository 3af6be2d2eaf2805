#include "platform/ui/label.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

namespace platform::ui {

namespace {

using win32::NativeWindow;

constexpr wchar_t kLabelClass[] = L"ZentioLabel";

// A label is a window of our own that draws one line: DrawText cuts the text
// at the label's edges, where a static control would wrap it onto lines.
class Win32LabelPart final : public win32::WindowPart<LabelPart> {
public:
    explicit Win32LabelPart(TLabel& label)
        : WindowPart(label)
    {
        MakeIfParentHasWindow();
    }

    [[nodiscard]] int TextWidth(const std::string& text) const override
    {
        const HDC screen = GetDC(nullptr);
        const HGDIOBJ previous = SelectObject(screen, DrawingFont());
        const std::wstring wide = win32::Wide(text);
        SIZE extent {};
        GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &extent);
        SelectObject(screen, previous);
        ReleaseDC(nullptr, screen);
        return win32::FromScreen(extent.cx);
    }

    void SetAlignment(TAlignment alignment) override
    {
        m_alignment = alignment;
        if (Handle() != nullptr)
            InvalidateRect(Handle(), nullptr, TRUE);
    }

private:
    HWND CreateNative(HWND parent) override
    {
        win32::RegisterOnce(kLabelClass);
        const Bounds& bounds = HeldBounds();
        return CreateWindowExW(0, kLabelClass, win32::Wide(HeldText()).c_str(), WS_CHILD,
            win32::ToScreen(bounds.left), win32::ToScreen(bounds.top), win32::ToScreen(bounds.width),
            win32::ToScreen(bounds.height), parent, nullptr, GetModuleHandleW(nullptr), CreationParameter());
    }

    [[nodiscard]] HFONT DrawingFont() const
    {
        const HFONT font = Fonts().Drawing();
        return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    void Paint()
    {
        PAINTSTRUCT paint {};
        const HDC dc = BeginPaint(Handle(), &paint);
        RECT client {};
        GetClientRect(Handle(), &client);
        // Drawn on the parent's colour.
        const TColor background
            = ParentPart() != nullptr ? ParentPart()->BackgroundColor() : BackgroundColor();
        const HBRUSH brush = CreateSolidBrush(win32::ColorRef(background));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        const HGDIOBJ previous = SelectObject(dc, DrawingFont());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, win32::ColorRef(Font().Color));
        std::wstring text = win32::Wide(HeldText());
        const UINT alignment = m_alignment == TAlignment::taCenter ? DT_CENTER : DT_LEFT;
        DrawTextW(dc, text.data(), static_cast<int>(text.size()), &client,
            alignment | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
        EndPaint(Handle(), &paint);
    }

    std::optional<LRESULT> HandlePartMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        (void)wParam;
        (void)lParam;
        switch (message) {
        case WM_ERASEBKGND:
            // Paint fills the background itself, without a flicker between the two.
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_SETTEXT:
            InvalidateRect(Handle(), nullptr, FALSE);
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    TAlignment m_alignment = TAlignment::taLeftJustify;
};

} // namespace

std::unique_ptr<LabelPart> MakePart(TLabel& label)
{
    return std::make_unique<Win32LabelPart>(label);
}

} // namespace platform::ui
