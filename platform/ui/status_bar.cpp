#include "platform/ui/status_bar.h"

#include "platform/ui/toolkit.h"

namespace platform::ui {

TStatusBar::TStatusBar(TWinControl* parent)
    : TWinControl(parent)
{
    AttachPart(MakePart(*this));
    // The bar draws in the system's status bar font, not its parent's.
    SetFont(TFont {});
}

StatusBarPart& TStatusBar::Part() const
{
    return static_cast<StatusBarPart&>(*TControl::Part());
}

void TStatusBar::AddPanel(int width)
{
    m_panels.push_back({ width, std::string() });
    Part().AddPanel(width);
}

const std::string& TStatusBar::PanelText(int index) const
{
    return m_panels.at(static_cast<std::size_t>(index)).text;
}

void TStatusBar::SetPanelText(int index, const std::string& text)
{
    StatusPanel& panel = m_panels.at(static_cast<std::size_t>(index));
    if (panel.text == text)
        return;
    panel.text = text;
    Part().SetPanelText(index, text);
}

} // namespace platform::ui
