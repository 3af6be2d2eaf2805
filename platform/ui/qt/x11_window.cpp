#include "platform/ui/qt/x11_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <xcb/xcb.h>

namespace platform::ui::x11 {

namespace {

// The _MOTIF_WM_HINTS property: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kHintsFunctions = 1U << 0;
constexpr std::uint32_t kHintsDecorations = 1U << 1;
constexpr std::uint32_t kFunctionResize = 1U << 1;
constexpr std::uint32_t kFunctionMove = 1U << 2;
constexpr std::uint32_t kFunctionClose = 1U << 5;
constexpr std::uint32_t kDecorationBorder = 1U << 1;
constexpr std::uint32_t kDecorationResizeHandles = 1U << 2;
constexpr std::uint32_t kDecorationTitle = 1U << 3;

struct NativeWindow {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
};

std::optional<NativeWindow> NativeWindowOf(QWidget& widget)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || !widget.isWindow()
        || !widget.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    return NativeWindow { x11->connection(), static_cast<xcb_window_t>(widget.winId()) };
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    std::free(reply);
    return atom;
}

} // namespace

void AskForTitleAndCloseOnly(QWidget& window)
{
    const std::optional<NativeWindow> native = NativeWindowOf(window);
    if (!native)
        return;
    const xcb_atom_t hints = Atom(native->connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    const std::array<std::uint32_t, 5> values { kHintsFunctions | kHintsDecorations,
        kFunctionResize | kFunctionMove | kFunctionClose,
        kDecorationBorder | kDecorationResizeHandles | kDecorationTitle, 0, 0 };
    xcb_change_property(native->connection, XCB_PROP_MODE_REPLACE, native->window, hints, hints, 32,
        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(native->connection);
}

void ClearTitle(QWidget& window)
{
    const std::optional<NativeWindow> native = NativeWindowOf(window);
    if (!native)
        return;
    xcb_change_property(native->connection, XCB_PROP_MODE_REPLACE, native->window, XCB_ATOM_WM_NAME,
        XCB_ATOM_STRING, 8, 0, nullptr);
    const xcb_atom_t name = Atom(native->connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(native->connection, "UTF8_STRING");
    if (name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(
            native->connection, XCB_PROP_MODE_REPLACE, native->window, name, utf8, 8, 0, nullptr);
    xcb_flush(native->connection);
}

} // namespace platform::ui::x11
