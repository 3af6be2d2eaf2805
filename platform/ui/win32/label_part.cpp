#include "platform/ui/label.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::ui {

namespace {

using win32::NativeWindow;

constexpr wchar_t kLabelClass[] = L"ZentioLabel";

// One past the rightmost column of a white 32-bit top-down bitmap that holds any other colour; 0 for none.
int InkEnd(const std::uint32_t* pixels, int width, int height)
{
    int inkEnd = 0;
    for (int row = 0; row < height; ++row) {
        const std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(row) * width;
        for (int column = width - 1; column >= inkEnd; --column) {
            if ((line[column] & 0xFFFFFFU) != 0xFFFFFFU) {
                inkEnd = column + 1;
                break;
            }
        }
    }
    return inkEnd;
}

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
        const int inkWidth = DrawnWidth(screen, win32::Wide(text));
        SelectObject(screen, previous);
        ReleaseDC(nullptr, screen);
        // The fewest pixels at 96 pixels per inch whose scaled edges hold the ink where the label stands.
        const int left = HeldBounds().left;
        int width = win32::FromScreen(inkWidth);
        while (win32::ToScreen(left + width) - win32::ToScreen(left) < inkWidth)
            ++width;
        return width;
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
        const RECT place = win32::ScreenRect(HeldBounds());
        return CreateWindowExW(0, kLabelClass, win32::Wide(HeldText()).c_str(), WS_CHILD, place.left,
            place.top, place.right - place.left, place.bottom - place.top, parent, nullptr,
            GetModuleHandleW(nullptr), CreationParameter());
    }

    // The width the text takes from the left edge as it is drawn, in the
    // screen's pixels: its advance (GetTextExtentPoint32), or more where its
    // ink reaches past the advance. The ink is measured in the text drawn as
    // Paint draws it, in a bitmap of its own: the system's glyph metrics do
    // not tell it (under Wine the last letter's bar at the window font's sizes
    // lies a pixel past the black box its metrics give).
    static int DrawnWidth(HDC screen, const std::wstring& text)
    {
        SIZE extent {};
        GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
        if (text.empty() || extent.cy <= 0)
            return extent.cx;
        const int width = static_cast<int>(extent.cx) * 2 + static_cast<int>(extent.cy) + 16;
        const int height = static_cast<int>(extent.cy);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dc == nullptr || bitmap == nullptr) {
            if (bitmap != nullptr)
                DeleteObject(bitmap);
            if (dc != nullptr)
                DeleteDC(dc);
            return extent.cx;
        }
        const HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
        const HGDIOBJ previousFont = SelectObject(dc, GetCurrentObject(screen, OBJ_FONT));
        RECT area { 0, 0, width, height };
        FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        std::wstring drawn = text;
        DrawTextW(dc, drawn.data(), static_cast<int>(drawn.size()), &area,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        GdiFlush();
        const int inkEnd = InkEnd(static_cast<const std::uint32_t*>(bits), width, height);
        SelectObject(dc, previousFont);
        SelectObject(dc, previousBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return std::max(static_cast<int>(extent.cx), inkEnd);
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
