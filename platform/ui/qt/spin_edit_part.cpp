#include "platform/ui/qt/widget_part.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/toolkit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>
#include <string>

namespace platform::ui::qt {

namespace {

// Width of the arrow buttons at the field's right end.
constexpr int kButtonWidth = 15;
// A held arrow button waits this long before it repeats, then steps at the interval.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;

QToolButton* MakeArrowButton(QWidget* parent, Qt::ArrowType arrow, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(kRepeatDelayMs);
    button->setAutoRepeatInterval(kRepeatIntervalMs);
    return button;
}

// The field's widget: the edit and the two arrow buttons. The neutral field
// decides what typing is accepted, what a step gives and when a change is raised.
class SpinEditWidget : public QWidget {
public:
    SpinEditWidget(TSpinEdit& field, QWidget* parent)
        : QWidget(parent)
        , m_field(field)
        , m_editor(new QLineEdit(QStringLiteral("0"), this))
        , m_upButton(MakeArrowButton(this, Qt::UpArrow, QStringLiteral("upButton")))
        , m_downButton(MakeArrowButton(this, Qt::DownArrow, QStringLiteral("downButton")))
    {
        m_editor->setObjectName(QStringLiteral("editor"));
        setFocusPolicy(m_editor->focusPolicy());
        setFocusProxy(m_editor);
        m_editor->installEventFilter(this);
        m_upButton->installEventFilter(this);
        m_downButton->installEventFilter(this);

        // The text is kept as the field reads it, at each change: the
        // field's value is read at every report, its text changes seldom.
        connect(m_editor, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_text = text.toStdString();
            m_field.TextChanged(std::string(m_text));
        });
        connect(m_upButton, &QToolButton::clicked, this, [this] { m_field.Step(StepDirection::Up); });
        connect(m_downButton, &QToolButton::clicked, this, [this] { m_field.Step(StepDirection::Down); });
        PlaceParts();
    }

    [[nodiscard]] QLineEdit* Editor() const { return m_editor; }
    // The editor's text, as of its latest change.
    [[nodiscard]] const std::string& Text() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_upButton || watched == m_downButton) {
            // A modal box (the error box of a failed change, among others) takes
            // the press: the button never sees its release, so it lets go here,
            // which also ends its repeat.
            if (event->type() == QEvent::WindowBlocked)
                static_cast<QToolButton*>(watched)->setDown(false);
            return QWidget::eventFilter(watched, event);
        }
        if (watched != m_editor)
            return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::FocusIn) {
            // Come to by the window's activation or by the keyboard, the field
            // selects its text, so typing replaces it; a click places the caret.
            // A window that comes back (after a message box, or from another
            // window) gives the focus back where it was, caret and all.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                || reason == Qt::ShortcutFocusReason;
            const bool byActivation = reason == Qt::ActiveWindowFocusReason && !m_focusAwayWithTheWindow;
            m_focusAwayWithTheWindow = false;
            if (byKeyboard || byActivation)
                m_editor->selectAll();
        } else if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            m_focusAwayWithTheWindow
                = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                m_field.Step(key->key() == Qt::Key_Up ? StepDirection::Up : StepDirection::Down);
                return true;
            }
            // Shortcuts (paste, cut, undo) are editing keys, not typed text, and pass.
            const bool shortcut = (key->modifiers() & Qt::ControlModifier) != 0;
            if (!shortcut && !AcceptsTyped(key->text()))
                return true;
        } else if (event->type() == QEvent::InputMethod) {
            if (!AcceptsTyped(static_cast<QInputMethodEvent*>(event)->commitString()))
                return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        PlaceParts();
    }

private:
    [[nodiscard]] bool AcceptsTyped(const QString& text) const
    {
        return m_field.AcceptsTyped(text.toStdString(), locale().decimalPoint().toStdString());
    }

    void PlaceParts()
    {
        const int buttonWidth = std::min(kButtonWidth, width());
        const int upHeight = height() / 2;
        m_editor->setGeometry(0, 0, width() - buttonWidth, height());
        m_upButton->setGeometry(width() - buttonWidth, 0, buttonWidth, upHeight);
        m_downButton->setGeometry(width() - buttonWidth, upHeight, buttonWidth, height() - upHeight);
    }

    TSpinEdit& m_field;
    QLineEdit* m_editor;
    QToolButton* m_upButton;
    QToolButton* m_downButton;
    std::string m_text = "0";
    // The field lost the focus only because its window did (it stays the
    // window's focus and takes it back as it was).
    bool m_focusAwayWithTheWindow = false;
};

class QtSpinEditPart final : public WidgetPartOf<SpinEditPart, SpinEditWidget> {
public:
    explicit QtSpinEditPart(TSpinEdit& field)
        : WidgetPartOf(new SpinEditWidget(field, ParentWidget(field)))
    {
    }

    // The edit and its buttons keep the system's colours.
    void SetColor(const TColor& /*color*/) override { }
    void SetText(const std::string& text) override
    {
        Typed()->Editor()->setText(QString::fromStdString(text));
    }
    [[nodiscard]] std::string Text() const override { return Typed()->Text(); }
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<SpinEditPart> MakePart(TSpinEdit& spinEdit)
{
    return std::make_unique<qt::QtSpinEditPart>(spinEdit);
}

} // namespace platform::ui
