#include "platform/ui/label.h"

#include "platform/ui/toolkit.h"

namespace platform::ui {

TLabel::TLabel(TWinControl* parent)
    : TControl(parent)
{
    AttachPart(MakePart(*this));
    Part().SetAlignment(m_alignment);
}

LabelPart& TLabel::Part() const
{
    return static_cast<LabelPart&>(*TControl::Part());
}

void TLabel::SetCaption(const std::string& caption)
{
    m_caption = caption;
    Part().SetText(m_caption);
    FitWidth();
}

void TLabel::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    Part().SetAlignment(alignment);
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    FitWidth();
}

void TLabel::FitWidth()
{
    if (m_autoSize)
        SetBounds(Left(), Top(), Part().TextWidth(m_caption), Height());
}

} // namespace platform::ui
