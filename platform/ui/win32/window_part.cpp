#include "platform/ui/win32/window_part.h"

#include <algorithm>

namespace platform::ui::win32 {

NativeWindow::NativeWindow(TControl& control)
    : m_parent(control.Parent() != nullptr ? Of(*control.Parent()) : nullptr)
    , m_container(control.Parent() != nullptr ? dynamic_cast<TWinControl*>(&control) : nullptr)
{
    if (m_parent == nullptr)
        return;
    m_parent->m_children.push_back(this);
}

void NativeWindow::MakeIfParentHasWindow()
{
    if (m_parent != nullptr && m_parent->m_handle != nullptr)
        MakeWindows(m_parent->m_handle);
}

NativeWindow::~NativeWindow()
{
    if (m_parent != nullptr)
        std::erase(m_parent->m_children, this);
    if (m_handle != nullptr && IsWindow(m_handle) != FALSE) {
        // The derived part is gone: the messages of the destruction go to the system alone.
        Detach(m_handle);
        DestroyWindow(m_handle);
    }
}

NativeWindow* NativeWindow::Of(const TControl& control)
{
    return dynamic_cast<NativeWindow*>(control.Part());
}

void NativeWindow::MakeWindows(HWND parentOrOwner)
{
    if (m_handle != nullptr)
        return;
    m_handle = CreateNative(parentOrOwner);
    ShowFont();
    Created();
    for (NativeWindow* child : m_children)
        child->MakeWindows(m_handle);
    if (m_visible && m_parent != nullptr)
        ShowWindow(m_handle, SW_SHOWNA);
}

void NativeWindow::HoldBounds(const Bounds& bounds)
{
    const bool resized = bounds.width != m_bounds.width || bounds.height != m_bounds.height;
    m_bounds = bounds;
    // Known at once, window or not: the children's anchors are taken from it.
    if (resized && m_container != nullptr)
        m_container->ClientResized(bounds.width, bounds.height);
    if (m_handle != nullptr)
        PlaceNative();
}

void NativeWindow::HoldVisible(bool visible)
{
    m_visible = visible;
    // A top-level window is shown by its own Show.
    if (m_handle != nullptr && m_parent != nullptr)
        ShowWindow(m_handle, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeWindow::HoldColor(const TColor& color)
{
    m_color = color;
    if (m_handle != nullptr)
        InvalidateRect(m_handle, nullptr, TRUE);
}

void NativeWindow::HoldFont(const TFont& font)
{
    if (font == m_font && m_fonts.Asked() != nullptr)
        return;
    m_font = font;
    m_fonts = FontHandles(AskedLogFont(font));
    if (m_handle != nullptr)
        ShowFont();
}

void NativeWindow::HoldText(const std::string& text)
{
    m_text = text;
    if (m_handle != nullptr)
        ShowText();
}

void NativeWindow::PlaceNative()
{
    const RECT place = ScreenRect(m_bounds);
    MoveWindow(m_handle, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
}

void NativeWindow::ShowText()
{
    SetWindowTextW(m_handle, Wide(m_text).c_str());
}

void NativeWindow::ShowFont()
{
    InvalidateRect(m_handle, nullptr, TRUE);
}

std::optional<LRESULT> NativeWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    if (const std::optional<LRESULT> result = HandlePartMessage(message, wParam, lParam))
        return result;
    return HandleCommon(message, wParam);
}

std::optional<LRESULT> NativeWindow::HandleCommon(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client {};
        GetClientRect(m_handle, &client);
        const HBRUSH brush = CreateSolidBrush(ColorRef(m_color));
        FillRect(win32::FromInteger<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_fonts.Asked());
    case WM_NCDESTROY:
        m_handle = nullptr;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

RECT ScreenRect(const Bounds& bounds)
{
    return { ToScreen(bounds.left), ToScreen(bounds.top), ToScreen(bounds.left + bounds.width),
        ToScreen(bounds.top + bounds.height) };
}

HWND CreateChildWindow(const wchar_t* className, DWORD style, DWORD extendedStyle, const Bounds& bounds,
    HWND parent, void* creationParameter)
{
    const RECT place = ScreenRect(bounds);
    return CreateWindowExW(extendedStyle, className, L"", WS_CHILD | style, place.left, place.top,
        place.right - place.left, place.bottom - place.top, parent, nullptr, GetModuleHandleW(nullptr),
        creationParameter);
}

HWND WindowOf(const TControl& control)
{
    const NativeWindow* part = NativeWindow::Of(control);
    return part != nullptr ? part->Handle() : nullptr;
}

} // namespace platform::ui::win32
