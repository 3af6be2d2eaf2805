#pragma once

#include "platform/ui/graphics.h"

#include <cstdint>
#include <optional>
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

// What a window of one of our classes serves: the object passed as the
// creation parameter of CreateWindowEx (as a WindowMessageHandler*, which with
// several bases is not the derived object's address). ClassWindowProc takes
// it from WM_NCCREATE on, before any other message reaches the handler.
class WindowMessageHandler {
public:
    WindowMessageHandler(const WindowMessageHandler&) = delete;
    WindowMessageHandler& operator=(const WindowMessageHandler&) = delete;

    // The window is being made for this handler (WM_NCCREATE): its first message.
    virtual void Attached(HWND window) { (void)window; }
    // The window's message; nullopt leaves it to the system's default handling.
    virtual std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // The creation parameter that makes a window of ours serve this handler.
    [[nodiscard]] void* CreationParameter() { return this; }
    // The window serves nobody from here on: a handler that destroys its own
    // window in its destructor lets go of it first, as the derived parts are gone.
    static void Detach(HWND window);

protected:
    WindowMessageHandler() = default;
    ~WindowMessageHandler() = default;
};

// The window procedure of every class of ours: hands each message to the
// window's handler, and what it leaves (or what comes before WM_NCCREATE, or
// after the handler let go) to DefWindowProc. After WM_NCDESTROY the window
// serves nobody.
LRESULT CALLBACK ClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a window class of ours, run by ClassWindowProc, once; returns its name.
const wchar_t* RegisterOnce(const wchar_t* name, HBRUSH background = nullptr);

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
// Posted to the application window by the console's control handler (on a
// thread of its own): a request to end, which the main thread takes from there.
inline constexpr UINT kEndRequestMessage = WM_APP + 20;

} // namespace platform::ui::win32
