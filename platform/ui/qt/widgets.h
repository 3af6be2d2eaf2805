#pragma once

// The Qt widgets behind the neutral controls, for code that must reach Qt
// itself: tests that check geometry, fonts, palettes and pixels, and event
// work that needs a QObject. Each control's widget carries the control's name
// as its objectName.
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace platform::ui {
class TControl;
class TLabel;
class TSpinEdit;
class TStatusBar;
} // namespace platform::ui

namespace platform::ui::qt {

// The control's widget: a form's top-level window, a label's QLabel, a list
// box's (hidden) QListWidget, a panel's QFrame, the spin field and the status
// bar as one widget each.
[[nodiscard]] QWidget* Widget(const TControl& control);
[[nodiscard]] QLabel* Label(const TLabel& label);
// The spin field's line edit and its arrow buttons.
[[nodiscard]] QLineEdit* Editor(const TSpinEdit& spinEdit);
[[nodiscard]] QToolButton* UpButton(const TSpinEdit& spinEdit);
[[nodiscard]] QToolButton* DownButton(const TSpinEdit& spinEdit);
// One panel of the status bar; its objectName is "panel<index>".
[[nodiscard]] QLabel* StatusPanel(const TStatusBar& statusBar, int index);

} // namespace platform::ui::qt
