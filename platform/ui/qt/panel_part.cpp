#include "platform/ui/panel.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/toolkit.h"

#include <QFrame>

namespace platform::ui::qt {

namespace {

class QtPanelPart final : public WidgetPartOf<ControlPart, QFrame> {
public:
    explicit QtPanelPart(TPanel& panel)
        : WidgetPartOf(new QFrame(ParentWidget(panel)))
        , m_panel(panel)
    {
        Typed()->setFrameStyle(QFrame::Panel | QFrame::Raised);
        Typed()->setLineWidth(1);
    }

    // The children are placed by the panel, which sees its new size at once,
    // also while the widget is hidden and Qt holds its resize event back.
    void SetBounds(const Bounds& bounds) override
    {
        WidgetPartOf::SetBounds(bounds);
        m_panel.ClientResized(bounds.width, bounds.height);
    }

private:
    TPanel& m_panel;
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<ControlPart> MakePart(TPanel& panel)
{
    return std::make_unique<qt::QtPanelPart>(panel);
}

} // namespace platform::ui
