#include "platform/ui/control.h"

#include <algorithm>

namespace platform::ui {

TControl::TControl(TWinControl* parent)
    : m_parent(parent)
{
    if (m_parent != nullptr)
        m_parent->m_controls.push_back(this);
}

TControl::~TControl()
{
    if (m_parent != nullptr)
        std::erase(m_parent->m_controls, this);
}

void TControl::AttachPart(std::unique_ptr<ControlPart> part)
{
    m_part = std::move(part);
    m_part->SetBounds(m_bounds);
    m_part->SetVisible(m_visible);
    m_part->SetColor(m_color);
    m_part->SetFont(Font());
    if (!m_name.empty())
        m_part->SetName(m_name);
}

void TControl::SetName(std::string name)
{
    m_name = std::move(name);
    if (m_part != nullptr)
        m_part->SetName(m_name);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_bounds = { left, top, width, height };
    if (m_part != nullptr)
        m_part->SetBounds(m_bounds);
}

void TControl::SetAlign(TAlign align)
{
    m_align = align;
}

void TControl::SetAnchors(TAnchors anchors)
{
    m_anchors = anchors;
    if (m_parent != nullptr)
        m_rightMargin = m_parent->ClientWidth() - (m_bounds.left + m_bounds.width);
}

void TControl::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_part != nullptr)
        m_part->SetVisible(visible);
}

void TControl::SetColor(const TColor& color)
{
    m_color = color;
    if (m_part != nullptr)
        m_part->SetColor(color);
}

const TFont& TControl::Font() const
{
    if (!m_ownFont && m_parent != nullptr)
        return m_parent->Font();
    return m_font;
}

void TControl::SetFont(const TFont& font)
{
    m_font = font;
    m_ownFont = true;
    ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (m_part != nullptr)
        m_part->SetFont(Font());
    if (const auto* container = dynamic_cast<const TWinControl*>(this)) {
        for (TControl* child : container->m_controls) {
            if (!child->m_ownFont)
                child->ParentFontChanged();
        }
    }
}

TWinControl::TWinControl(TWinControl* parent)
    : TControl(parent)
{
}

TWinControl::~TWinControl()
{
    // Each child takes itself out of the list as it goes.
    while (!m_controls.empty())
        delete m_controls.back();
}

void TWinControl::SetFocus()
{
    if (Part() != nullptr)
        Part()->SetFocus();
}

void TWinControl::ClientResized(int width, int height)
{
    m_clientWidth = width;
    m_clientHeight = height;
    Realign();
    Resized();
}

void TWinControl::Realign()
{
    std::vector<TControl*> aligned;
    std::vector<AlignedControl> placing;
    for (TControl* child : m_controls) {
        if (child->Align() == TAlign::alNone)
            continue;
        aligned.push_back(child);
        placing.push_back({ child->Align(), child->BoundsRect() });
    }
    const std::vector<Bounds> placed = AlignBounds(m_clientWidth, m_clientHeight, placing);
    for (std::size_t index = 0; index < placed.size(); ++index) {
        const Bounds& bounds = placed[index];
        aligned[index]->SetBounds(bounds.left, bounds.top, bounds.width, bounds.height);
    }
    for (TControl* child : m_controls) {
        if (child->Align() != TAlign::alNone || !child->Anchors().right)
            continue;
        const Bounds& bounds = child->BoundsRect();
        child->SetBounds(bounds.left, bounds.top,
            RightAnchoredWidth(m_clientWidth, bounds.left, child->m_rightMargin), bounds.height);
    }
}

} // namespace platform::ui
