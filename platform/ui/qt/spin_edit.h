#pragma once

#include "platform/base/events.h"

#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

// A one-line numeric entry field with an up and a down arrow button at its
// right end. The text is what the field holds; the value is read from it by
// the integer text rule each time, so the field can hold any text.
//   - Typing accepts digits, "+", "-" and the locale's decimal separator;
//     paste, cut, undo and drops are not filtered.
//   - The Up and Down keys and the arrow buttons (which repeat while held)
//     step the value by Increment; a refused text steps from MinValue.
//   - OnChange is raised once after every change of the text, however it was
//     made; never for a value that gives the text already shown.
//   - The text is never normalised, not even when the field loses the focus.
//   - Coming to the field by the window's activation or by the keyboard selects
//     its text; a click places the caret, and a window that comes back gives
//     the field its caret as it was.
//   - A held arrow button lets go when a modal box takes its press.
class TSpinEdit : public QWidget {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    // With MinValue equal to MaxValue the field has no bounds at all.
    std::int32_t MinValue = 0;
    std::int32_t MaxValue = 0;
    std::int32_t Increment = 1;
    TNotifyEvent OnChange;

    // The text by the integer text rule; MinValue when the rule refuses it.
    [[nodiscard]] std::int32_t Value() const;
    // Writes the decimal text of the value, held within the bounds when there are any.
    void SetValue(std::int32_t value);

    [[nodiscard]] QString Text() const;

    [[nodiscard]] QLineEdit* Editor() const { return m_editor; }
    [[nodiscard]] QToolButton* UpButton() const { return m_upButton; }
    [[nodiscard]] QToolButton* DownButton() const { return m_downButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class StepDirection { Up, Down };

    void Step(StepDirection direction);
    [[nodiscard]] std::int32_t Bounded(std::int64_t value) const;
    [[nodiscard]] bool AcceptsTyped(const QString& text) const;
    void PlaceParts();

    QLineEdit* m_editor = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    // The field lost the focus only because its window did (it stays the
    // window's focus and takes it back as it was).
    bool m_focusAwayWithTheWindow = false;
};
