#pragma once

#include "platform/ui/graphics.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

// What the Win32 parts share: the screen's scale, colours, fonts and texts.
namespace platform::ui::win32 {

// The components count in pixels at 96 pixels per inch; the windows are made
// in the screen's pixels (the process is DPI aware, per its manifest), so a
// layout keeps its proportions at 120 or 144 dpi instead of being stretched
// as a bitmap.
// What the API passes as an integer and means as a handle or a pointer: a
// message parameter (WM_NCCREATE's CREATESTRUCT, WM_NOTIFY's header, a device
// context), a window's stored pointer, a control's identifier as its menu.
template <class Pointer, class Integer> [[nodiscard]] Pointer FromInteger(Integer value)
{
    return reinterpret_cast<Pointer>(static_cast<std::intptr_t>(value)); // NOLINT(performance-no-int-to-ptr)
}

[[nodiscard]] int ScreenDpi();
[[nodiscard]] int ToScreen(int pixelsAt96);
[[nodiscard]] int FromScreen(int screenPixels);

[[nodiscard]] COLORREF ColorRef(const TColor& color);

// The logical font a TFont asks for, in the screen's pixels.
[[nodiscard]] LOGFONTW AskedLogFont(const TFont& font);

// A font as asked, and the font that draws the program's texts with it. The
// two are one unless the asked face comes out without Cyrillic (a bitmap
// "MS Sans Serif" where the system's code page is not 1251): then the texts
// are drawn with the same face and height in the Cyrillic character set, or
// where that still lacks Cyrillic, with the TrueType face the system maps
// "Arial" to.
class FontHandles {
public:
    FontHandles() = default;
    explicit FontHandles(const LOGFONTW& asked);
    ~FontHandles();

    FontHandles(const FontHandles&) = delete;
    FontHandles& operator=(const FontHandles&) = delete;
    FontHandles(FontHandles&& other) noexcept;
    FontHandles& operator=(FontHandles&& other) noexcept;

    [[nodiscard]] HFONT Asked() const { return m_asked; }
    [[nodiscard]] HFONT Drawing() const { return m_drawing != nullptr ? m_drawing : m_asked; }

private:
    void Release();

    HFONT m_asked = nullptr;
    // Null when the asked font draws Cyrillic itself.
    HFONT m_drawing = nullptr;
};

// Whether the font, as the system realises it, has the Cyrillic character set.
[[nodiscard]] bool DrawsCyrillic(HFONT font);

[[nodiscard]] std::wstring Wide(std::string_view text);
[[nodiscard]] std::string Utf8(std::wstring_view text);
// The window's text, UTF-8.
[[nodiscard]] std::string WindowText(HWND window);

// Registers a window class of ours once; returns its name.
const wchar_t* RegisterOnce(const wchar_t* name, WNDPROC procedure, HBRUSH background = nullptr);

// The application's window, which owns the forms and carries the taskbar entry; null before it exists.
[[nodiscard]] HWND ApplicationWindow();
void SetApplicationWindow(HWND window);

// The main form's window (the first form's), to which the application window
// hands the taskbar's Close and the session's close query; null before it exists.
[[nodiscard]] HWND MainFormWindow();
void SetMainFormWindow(HWND window);

// How many modal boxes this process has opened so far; a control whose
// action opened one knows from it that the box took the mouse's press.
[[nodiscard]] unsigned ModalBoxesOpened();
void CountModalBox();

// Sent to the main form's window: runs its close query and answers TRUE when the close was agreed.
inline constexpr UINT kRunCloseQueryMessage = WM_APP + 10;

} // namespace platform::ui::win32
