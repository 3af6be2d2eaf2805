#pragma once

class QWidget;

// What a top-level window asks of an X11 window manager beyond what Qt's
// window flags carry. Each call acts on the window's native X window and does
// nothing when the window has none yet or the application does not run on X11.
namespace platform::ui::x11 {

// The Motif hints of a resizable window that can be moved, resized and
// closed, and nothing more: a border with sizing handles and a title bar,
// without the window menu (its icon) or minimise and maximise buttons.
void AskForTitleAndCloseOnly(QWidget& window);

// WM_NAME and _NET_WM_NAME both empty. Qt never lets a title be empty on X11
// (it puts the application name in its place), so an empty title is written
// past it.
void ClearTitle(QWidget& window);

} // namespace platform::ui::x11
