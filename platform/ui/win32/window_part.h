#pragma once

#include "platform/ui/control.h"
#include "platform/ui/win32/native.h"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace platform::ui::win32 {

// The Win32 side of one control. It holds every property the control tells
// it, so that the control can be set up before its window exists (a form's
// windows are made when it is first shown, after its OnCreate); the window is
// made from what it holds, and from then on each change goes to the window too.
class NativeWindow : public WindowMessageHandler {
public:
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    virtual ~NativeWindow();

    [[nodiscard]] HWND Handle() const { return m_handle; }
    [[nodiscard]] const TColor& BackgroundColor() const { return m_color; }
    [[nodiscard]] const FontHandles& Fonts() const { return m_fonts; }
    [[nodiscard]] const TFont& Font() const { return m_font; }
    [[nodiscard]] const std::string& HeldText() const { return m_text; }

    // Makes this window in `parent` (null: top level, owned by `owner`), then
    // the windows of the children that registered with it.
    void MakeWindows(HWND parentOrOwner);

    // The part of the control's parent; null for a top-level control or a parent of another toolkit.
    [[nodiscard]] static NativeWindow* Of(const TControl& control);

protected:
    explicit NativeWindow(TControl& control);
    // The end of a part's constructor: a control made after its parent's window exists gets its window at
    // once.
    void MakeIfParentHasWindow();

    void HoldBounds(const Bounds& bounds);
    void HoldVisible(bool visible);
    void HoldColor(const TColor& color);
    void HoldFont(const TFont& font);
    void HoldText(const std::string& text);

    [[nodiscard]] const Bounds& HeldBounds() const { return m_bounds; }
    [[nodiscard]] bool HeldVisible() const { return m_visible; }

    // Makes the control's window (hidden) from what is held and returns it.
    virtual HWND CreateNative(HWND parentOrOwner) = 0;
    // The window is now made; the derived part gives it what it holds beyond the common properties.
    virtual void Created() { }
    // Moves the window to the held bounds.
    virtual void PlaceNative();
    // Shows the text held; a plain window takes it as its window text.
    virtual void ShowText();
    // Takes the held font; a standard control takes it through WM_SETFONT.
    virtual void ShowFont();

    // A message to a window of our classes made for this part; nullopt
    // passes it on to what every part handles alike, and then to the system.
    virtual std::optional<LRESULT> HandlePartMessage(UINT message, WPARAM wParam, LPARAM lParam)
    {
        (void)message;
        (void)wParam;
        (void)lParam;
        return std::nullopt;
    }

    [[nodiscard]] NativeWindow* ParentPart() const { return m_parent; }

private:
    void Attached(HWND window) final { m_handle = window; }
    std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) final;
    // Our windows' messages that every part handles alike.
    std::optional<LRESULT> HandleCommon(UINT message, WPARAM wParam);

    NativeWindow* m_parent;
    // The control when it holds others: it is told its client size, which is its whole size.
    TWinControl* m_container;
    std::vector<NativeWindow*> m_children;
    HWND m_handle = nullptr;
    Bounds m_bounds;
    bool m_visible = true;
    TColor m_color = clBtnFace;
    TFont m_font;
    FontHandles m_fonts;
    std::string m_text;
};

// A control part on a NativeWindow: the ControlPart interface `Part` (or one
// that extends it) carried out by holding and showing.
template <class Part> class WindowPart : public Part, public NativeWindow {
public:
    explicit WindowPart(TControl& control)
        : NativeWindow(control)
    {
    }

    void SetBounds(const Bounds& bounds) override { HoldBounds(bounds); }
    void SetVisible(bool visible) override { HoldVisible(visible); }
    void SetColor(const TColor& color) override { HoldColor(color); }
    void SetFont(const TFont& font) override { HoldFont(font); }
    void SetText(const std::string& text) override { HoldText(text); }
};

// Bounds at 96 pixels per inch in the screen's pixels. The edges are scaled,
// not the sizes (round(edge × dpi / 96)), so that controls that share an edge
// at 96 pixels per inch share it at any dpi, with neither a gap nor an overlap.
[[nodiscard]] RECT ScreenRect(const Bounds& bounds);

// Makes a child window of `className` at `bounds` in `parent`.
[[nodiscard]] HWND CreateChildWindow(const wchar_t* className, DWORD style, DWORD extendedStyle,
    const Bounds& bounds, HWND parent, void* creationParameter);

// The window of a control, for tests and the other parts; null before it is made.
[[nodiscard]] HWND WindowOf(const TControl& control);

} // namespace platform::ui::win32
