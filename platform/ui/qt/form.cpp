#include "platform/ui/qt/form.h"

#include "platform/ui/error_box.h"
#include "platform/ui/x11_window.h"

#include <QCloseEvent>

using platform::ui::AlignedControl;
using platform::ui::Bounds;

TForm::TForm(QWidget* parent)
    : QWidget(parent)
{
}

void TForm::SetAlign(QWidget* control, platform::ui::TAlign align)
{
    m_aligned.push_back({ control, align });
}

void TForm::SetOuterBounds(int left, int top, int width, int height)
{
    // On a top-level window, move() places the frame's corner and resize() sizes the client area.
    move(left, top);
    resize(width, height);
    m_outerSize = QSize(width, height);
    m_outerSizeFitted = false;
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    m_borderStyle = style;
    Qt::WindowFlags flags = Qt::Window;
    if (style == TFormBorderStyle::bsSizeToolWin) {
        // A normal window, not Qt's tool window, so it keeps its taskbar entry.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    TellWindowManager();
}

void TForm::TellWindowManager()
{
    if (m_borderStyle == TFormBorderStyle::bsSizeToolWin)
        platform::ui::x11::AskForTitleAndCloseOnly(*this);
    if (windowTitle().isEmpty())
        platform::ui::x11::ClearTitle(*this);
}

void TForm::FitOuterSize()
{
    if (m_outerSizeFitted || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() <= 0 && frame.height() <= 0)
        return;
    m_outerSizeFitted = true;
    resize(m_outerSize - frame);
}

bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
        FitOuterSize();
    // The native window is made (WinIdChange) before it is first mapped (Show).
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show
        || event->type() == QEvent::WindowTitleChange)
        TellWindowManager();
    return handled;
}

void TForm::DoCreate()
{
    if (OnCreate)
        platform::ui::RunHandler([this] { OnCreate(this); });
}

void TForm::Realign()
{
    std::vector<AlignedControl> controls;
    controls.reserve(m_aligned.size());
    for (const AlignedWidget& aligned : m_aligned) {
        const QRect geometry = aligned.widget->geometry();
        controls.push_back(
            { aligned.align, { geometry.x(), geometry.y(), geometry.width(), geometry.height() } });
    }
    const std::vector<Bounds> placed = platform::ui::AlignBounds(width(), height(), controls);
    for (std::size_t index = 0; index < placed.size(); ++index) {
        const Bounds& bounds = placed[index];
        m_aligned[index].widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    }
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Realign();
    if (OnResize)
        platform::ui::RunHandler([this] { OnResize(this); });
}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    bool answered = !OnCloseQuery;
    if (OnCloseQuery) {
        platform::ui::RunHandler([this, &canClose, &answered] {
            OnCloseQuery(this, canClose);
            answered = true;
        });
    }
    // NOTE: the event is ignored either way, so Qt does not hide the window:
    // an agreed close ends the application, which then destroys the window.
    // A close query that failed with an error gave no answer, so it keeps the window.
    event->ignore();
    if (answered && canClose)
        Q_EMIT closeAgreed();
}
