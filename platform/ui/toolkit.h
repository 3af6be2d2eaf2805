#pragma once

#include <memory>

// The toolkit's parts of the components. Each is defined once, by the
// toolkit the executable links (platform/ui/qt on Linux, platform/ui/win32 on
// Windows); the neutral components call them from their constructors.
namespace platform::ui {

class TForm;
class TLabel;
class TListBox;
class TPanel;
class TSpinEdit;
class TStatusBar;
class ControlPart;
class FormPart;
class LabelPart;
class SpinEditPart;
class StatusBarPart;

[[nodiscard]] std::unique_ptr<FormPart> MakePart(TForm& form);
[[nodiscard]] std::unique_ptr<LabelPart> MakePart(TLabel& label);
[[nodiscard]] std::unique_ptr<ControlPart> MakePart(TListBox& listBox);
[[nodiscard]] std::unique_ptr<ControlPart> MakePart(TPanel& panel);
[[nodiscard]] std::unique_ptr<SpinEditPart> MakePart(TSpinEdit& spinEdit);
[[nodiscard]] std::unique_ptr<StatusBarPart> MakePart(TStatusBar& statusBar);

} // namespace platform::ui
