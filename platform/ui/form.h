#pragma once

#include "platform/ui/control.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

// Asked when the window is about to close; CanClose comes in true and the
// handler may clear it to keep the window open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// The frame the window system draws around a form.
enum class TFormBorderStyle {
    // Title bar with the system's usual buttons, sizing border.
    bsSizeable,
    // Title bar with the title and a close button only (no icon, no minimise
    // or maximise button), sizing border. The window keeps its taskbar entry.
    bsSizeToolWin,
};

// The toolkit's side of a form: a top-level window.
class FormPart : public ControlPart {
public:
    virtual void SetBorderStyle(TFormBorderStyle style) = 0;
    // The window's outer top-left corner goes to (left, top) and its outer
    // size, frame included, to width × height; the client area is what the
    // frame leaves, told back through ClientResized.
    virtual void SetOuterBounds(const Bounds& outer) = 0;
    virtual void Show() = 0;
};

// A top-level window that places its aligned controls by hand, so that no
// toolkit layout imposes a minimum size on it, and raises the form events.
// Its text (SetCaption) is the title bar's.
class TForm : public TWinControl {
public:
    TForm();
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnResize;
    TCloseQueryEvent OnCloseQuery;

    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    void SetBorderStyle(TFormBorderStyle style);
    void SetOuterBounds(int left, int top, int width, int height);
    void Show();

    // Runs OnCreate once the window and its controls exist.
    void DoCreate();

    // Called by the toolkit part when the user, the window system or the
    // session asks the window to close: runs OnCloseQuery (through
    // RunHandler). True when the close was agreed; a close query that failed
    // with an error gave no answer and keeps the window.
    [[nodiscard]] bool CloseQuery();

    // Called with the agreement of every close; the application ends its loop on it.
    std::function<void()> OnCloseAgreed;

    [[nodiscard]] FormPart& Part() const;

protected:
    // Raises OnResize after the children have been placed.
    void Resized() override;

private:
    std::string m_caption;
};

} // namespace platform::ui
