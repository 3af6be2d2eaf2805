#include "platform/ui/form.h"
#include "platform/ui/qt/frame_pacer.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/qt/x11_window.h"
#include "platform/ui/toolkit.h"

#include <QCloseEvent>

namespace platform::ui::qt {

namespace {

constexpr std::chrono::milliseconds kShortestTitleFrame(100);

// The form's top-level window. It places nothing itself: it tells the form
// its client size and its close requests.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form)
        : m_form(form)
    {
    }

    // On a top-level window, move() places the frame's corner and resize()
    // sizes the client area. Until the window system tells the frame, the
    // client area takes the whole size; once it does, the client area shrinks
    // by the frame, once.
    void SetOuterBounds(const Bounds& outer)
    {
        move(outer.left, outer.top);
        resize(outer.width, outer.height);
        m_outerSize = QSize(outer.width, outer.height);
        m_outerSizeFitted = false;
    }

    void SetBorderStyle(TFormBorderStyle style)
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

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            FitOuterSize();
        // The native window is made (WinIdChange) before it is first mapped (Show).
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            TellWindowManager();
        // A new title rewrites only the window's names, not its hints: a hint
        // written again costs a round trip to the X server at every title.
        if (event->type() == QEvent::WindowTitleChange && windowTitle().isEmpty())
            x11::ClearTitle(*this);
        return handled;
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_form.ClientResized(width(), height());
    }

    void closeEvent(QCloseEvent* event) override
    {
        static_cast<void>(m_form.CloseQuery());
        // NOTE: the event is ignored either way, so Qt does not hide the window:
        // an agreed close ends the application, which then destroys the window.
        event->ignore();
    }

private:
    void FitOuterSize()
    {
        if (m_outerSizeFitted || !isVisible())
            return;
        const QSize frame = frameGeometry().size() - size();
        if (frame.width() <= 0 && frame.height() <= 0)
            return;
        m_outerSizeFitted = true;
        resize(m_outerSize - frame);
    }

    // What Qt's flags and title do not carry to the window manager, written
    // to the native window each time Qt may have written over it.
    void TellWindowManager()
    {
        if (m_borderStyle == TFormBorderStyle::bsSizeToolWin)
            x11::AskForTitleAndCloseOnly(*this);
        if (windowTitle().isEmpty())
            x11::ClearTitle(*this);
    }

    TForm& m_form;
    QSize m_outerSize;
    bool m_outerSizeFitted = true;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
};

class QtFormPart final : public WidgetPartOf<FormPart, FormWidget> {
public:
    explicit QtFormPart(TForm& form)
        : WidgetPartOf(new FormWidget(form))
        , m_titlePacer(
              *Typed(), [this] { Typed()->setWindowTitle(m_title); }, kShortestTitleFrame)
    {
    }

    // A form is placed by its outer bounds; its client area follows from the frame.
    void SetBounds(const Bounds& /*bounds*/) override { }
    // A form first appears through Show.
    void SetVisible(bool visible) override
    {
        if (!visible)
            Typed()->hide();
        else if (m_shown)
            Typed()->show();
    }
    // On X11 every new title is written to the window's properties, and the
    // window manager and every taskbar fetch it and draw it again: on a small
    // machine some milliseconds of other programs' time a title. The title
    // bar takes the latest title at most ten times a second, as fast as
    // anyone reads it.
    void SetText(const std::string& text) override
    {
        m_title = QString::fromStdString(text);
        if (m_title != Typed()->windowTitle())
            m_titlePacer.Changed();
    }
    void SetBorderStyle(TFormBorderStyle style) override { Typed()->SetBorderStyle(style); }
    void SetOuterBounds(const Bounds& outer) override { Typed()->SetOuterBounds(outer); }
    void Show() override
    {
        m_shown = true;
        Typed()->show();
    }

private:
    bool m_shown = false;
    QString m_title;
    FramePacer m_titlePacer;
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<FormPart> MakePart(TForm& form)
{
    return std::make_unique<qt::QtFormPart>(form);
}

} // namespace platform::ui
