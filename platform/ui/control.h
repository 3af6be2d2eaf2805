#pragma once

#include "platform/base/events.h"
#include "platform/ui/align_rule.h"
#include "platform/ui/graphics.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class TWinControl;

// The toolkit's side of one control: a native window or widget that shows
// what the neutral control holds. The neutral control tells it every change;
// it never decides layout, texts or rules of its own.
class ControlPart {
public:
    virtual ~ControlPart() = default;

    // Bounds are relative to the parent's client area.
    virtual void SetBounds(const Bounds& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetColor(const TColor& color) = 0;
    virtual void SetFont(const TFont& font) = 0;
    // The control's text: a label's caption, a form's title, an edit's text.
    virtual void SetText(const std::string& text) = 0;
    // Gives the control the keyboard focus; controls that take none ignore it.
    virtual void SetFocus() { }
    // The control's name (TControl::SetName), for the toolkit's own lookups and tests.
    virtual void SetName(const std::string& /*name*/) { }
};

// Which edges of its parent a control keeps its distance to when the parent
// is resized. Left and top always hold; with right as well, the control
// widens and narrows with its parent.
struct TAnchors {
    bool right = false;
};

// A visible component with bounds, colour, font and a parent that owns it.
// Main thread only. Property changes go to the toolkit part at once.
class TControl : public TObject {
public:
    ~TControl() override;

    // The toolkit part names its native window or widget after it (tests find controls by it).
    [[nodiscard]] const std::string& Name() const { return m_name; }
    void SetName(std::string name);

    [[nodiscard]] const Bounds& BoundsRect() const { return m_bounds; }
    void SetBounds(int left, int top, int width, int height);
    [[nodiscard]] int Left() const { return m_bounds.left; }
    [[nodiscard]] int Top() const { return m_bounds.top; }
    [[nodiscard]] int Width() const { return m_bounds.width; }
    [[nodiscard]] int Height() const { return m_bounds.height; }

    // How the parent places the control when its client area changes size.
    [[nodiscard]] TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);
    [[nodiscard]] TAnchors Anchors() const { return m_anchors; }
    // Takes the distances to the parent's edges from where the control stands now.
    void SetAnchors(TAnchors anchors);

    [[nodiscard]] bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    [[nodiscard]] const TColor& Color() const { return m_color; }
    void SetColor(const TColor& color);
    // A control's font is its own once set; until then it is its parent's.
    [[nodiscard]] const TFont& Font() const;
    void SetFont(const TFont& font);

    [[nodiscard]] TWinControl* Parent() const { return m_parent; }

    // The toolkit part; null before it is made.
    [[nodiscard]] ControlPart* Part() const { return m_part.get(); }

protected:
    // Registers with the parent, which owns the control from then on (null: a top-level control).
    explicit TControl(TWinControl* parent);
    // Called by the derived class's constructor once its part exists; the part
    // is then told every property the control holds.
    void AttachPart(std::unique_ptr<ControlPart> part);

private:
    friend class TWinControl;

    void ParentFontChanged();

    TWinControl* m_parent;
    std::unique_ptr<ControlPart> m_part;
    std::string m_name;
    Bounds m_bounds;
    TAlign m_align = TAlign::alNone;
    TAnchors m_anchors;
    // Distance of the right edge from the parent's right edge, taken by SetAnchors.
    int m_rightMargin = 0;
    bool m_visible = true;
    TColor m_color = clBtnFace;
    TFont m_font;
    bool m_ownFont = false;
};

// A control that can hold others and take the keyboard focus. It owns its
// children and destroys them with itself; it places its aligned and anchored
// children (AlignBounds) whenever its client area changes size.
class TWinControl : public TControl {
public:
    ~TWinControl() override;

    [[nodiscard]] const std::vector<TControl*>& Controls() const { return m_controls; }

    // The toolkit part asks for the keyboard focus.
    void SetFocus();

    // Called by the toolkit part: the client area is now width × height.
    void ClientResized(int width, int height);
    [[nodiscard]] int ClientWidth() const { return m_clientWidth; }
    [[nodiscard]] int ClientHeight() const { return m_clientHeight; }

protected:
    explicit TWinControl(TWinControl* parent);

    // Runs after the children have been placed for a new client size.
    virtual void Resized() { }

private:
    friend class TControl;

    void Realign();

    std::vector<TControl*> m_controls;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

} // namespace platform::ui
