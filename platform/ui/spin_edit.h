#pragma once

#include "platform/ui/control.h"
#include "platform/ui/spin_rules.h"

#include <cstdint>
#include <string>

namespace platform::ui {

enum class StepDirection { Up, Down };

// The toolkit's side of a spin field: an edit with an up and a down arrow
// button at its right end. It tells the neutral field what the user does
// (TypedTextAccepted, TextChanged, Step) and never changes the text by
// itself otherwise.
class SpinEditPart : public ControlPart {
public:
    // The text the edit holds now (the user may have changed it).
    [[nodiscard]] virtual std::string Text() const = 0;
};

// A one-line numeric entry field with an up and a down arrow button at its
// right end. The text is what the field holds; the value is read from it by
// the integer text rule each time, so the field can hold any text.
//   - Typing accepts digits, "+", "-" and the locale's decimal separator;
//     paste, cut, undo and drops are not filtered (spin_rules.h).
//   - The Up and Down keys and the arrow buttons (which repeat while held)
//     step the value by Increment; a refused text steps from MinValue.
//   - OnChange is raised once after every change of the text, however it was
//     made; never for a value that gives the text already shown.
//   - The text is never normalised, not even when the field loses the focus.
//   - Coming to the field by the window's activation or by the keyboard selects
//     its text; a click places the caret, and a window that comes back gives
//     the field its caret as it was (the toolkit part's).
//   - A held arrow button lets go when a modal box takes its press (the toolkit part's).
class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TWinControl* parent);

    // With MinValue equal to MaxValue the field has no bounds at all.
    std::int32_t MinValue = 0;
    std::int32_t MaxValue = 0;
    std::int32_t Increment = 1;
    TNotifyEvent OnChange;

    // The text by the integer text rule; MinValue when the rule refuses it.
    [[nodiscard]] std::int32_t Value() const;
    // Writes the decimal text of the value, held within the bounds when there are any.
    void SetValue(std::int32_t value);
    [[nodiscard]] std::string Text() const;

    // Called by the toolkit part.
    // Whether typed (not pasted) text may go into the field.
    [[nodiscard]] bool AcceptsTyped(const std::string& typed, const std::string& decimalSeparator) const;
    // The user stepped the value (an arrow key or button).
    void Step(StepDirection direction);
    // The edit's text changed to `text`, by the user or by SetValue; raises
    // OnChange when it differs from the text last told.
    void TextChanged(const std::string& text);

    [[nodiscard]] SpinEditPart& Part() const;

private:
    void WriteText(const std::string& text);

    TextChanges m_changes;
};

} // namespace platform::ui
