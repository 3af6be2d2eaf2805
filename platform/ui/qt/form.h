#pragma once

#include "platform/base/events.h"
#include "platform/ui/align_rule.h"

#include <QWidget>
#include <functional>
#include <vector>

// Asked when the window is about to close; CanClose comes in true and the
// handler may clear it to keep the window open.
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;

// The frame the window system draws around a form.
enum class TFormBorderStyle {
    // Title bar with the system's usual buttons, sizing border.
    bsSizeable,
    // Title bar with the title and a close button only (no icon, no minimise
    // or maximise button), sizing border. The window keeps its taskbar entry.
    bsSizeToolWin,
};

// A top-level window that lays out its aligned controls by hand, so that no
// Qt layout imposes a minimum size on it, and raises the form events.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

    TNotifyEvent OnCreate;
    TNotifyEvent OnResize;
    TCloseQueryEvent OnCloseQuery;

    // Places `control` by `align` whenever the client area changes size.
    void SetAlign(QWidget* control, platform::ui::TAlign align);

    // The window's outer top-left corner goes to (left, top) and its outer size,
    // frame included, to width × height. Until the window system tells the
    // frame, the client area takes the whole size; once it does, the client
    // area shrinks by the frame, once.
    void SetOuterBounds(int left, int top, int width, int height);

    void SetBorderStyle(TFormBorderStyle style);

    // Runs OnCreate once the window and its controls exist.
    void DoCreate();

Q_SIGNALS:
    // The close query agreed; the window stays on screen until it is destroyed.
    void closeAgreed();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct AlignedWidget {
        QWidget* widget = nullptr;
        platform::ui::TAlign align = platform::ui::TAlign::alNone;
    };

    void Realign();
    void FitOuterSize();
    // What Qt's flags and title do not carry to the window manager, written
    // to the native window each time Qt may have written over it.
    void TellWindowManager();

    std::vector<AlignedWidget> m_aligned;
    QSize m_outerSize;
    bool m_outerSizeFitted = true;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
};
