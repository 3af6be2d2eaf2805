#include "platform/ui/qt/spin_edit.h"

#include "platform/text/integer_text.h"
#include "platform/ui/error_box.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>
#include <limits>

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

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent)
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

    // Bound after the first text, so creating the field raises no change.
    connect(m_editor, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            platform::ui::RunHandler([this] { OnChange(this); });
    });
    connect(m_upButton, &QToolButton::clicked, this, [this] { Step(StepDirection::Up); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { Step(StepDirection::Down); });
    PlaceParts();
}

std::int32_t TSpinEdit::Value() const
{
    return platform::text::IntegerTextOr(m_editor->text().toStdString(), MinValue);
}

void TSpinEdit::SetValue(std::int32_t value)
{
    m_editor->setText(QString::number(Bounded(value)));
}

QString TSpinEdit::Text() const
{
    return m_editor->text();
}

std::int32_t TSpinEdit::Bounded(std::int64_t value) const
{
    if (MinValue != MaxValue)
        value = std::clamp<std::int64_t>(value, MinValue, MaxValue);
    // NOTE: a step beyond the 32-bit range stays at its end rather than wrapping around.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void TSpinEdit::Step(StepDirection direction)
{
    const std::int64_t step
        = direction == StepDirection::Up ? std::int64_t { Increment } : -std::int64_t { Increment };
    m_editor->setText(QString::number(Bounded(std::int64_t { Value() } + step)));
}

bool TSpinEdit::AcceptsTyped(const QString& text) const
{
    const QString decimalSeparator = locale().decimalPoint();
    // NOLINTNEXTLINE(readability-use-anyofallof): one rule per character reads better as a loop.
    for (const QChar character : text) {
        if (!character.isPrint())
            continue;
        const bool accepted = (character >= QLatin1Char('0') && character <= QLatin1Char('9'))
            || character == QLatin1Char('+') || character == QLatin1Char('-')
            || decimalSeparator.contains(character);
        if (!accepted)
            return false;
    }
    return true;
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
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
        m_focusAwayWithTheWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? StepDirection::Up : StepDirection::Down);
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

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceParts();
}

void TSpinEdit::PlaceParts()
{
    const int buttonWidth = std::min(kButtonWidth, width());
    const int upHeight = height() / 2;
    m_editor->setGeometry(0, 0, width() - buttonWidth, height());
    m_upButton->setGeometry(width() - buttonWidth, 0, buttonWidth, upHeight);
    m_downButton->setGeometry(width() - buttonWidth, upHeight, buttonWidth, height() - upHeight);
}
