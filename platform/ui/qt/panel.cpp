#include "platform/ui/qt/panel.h"

#include <algorithm>

TPanel::TPanel(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::AnchorRight(QWidget* child)
{
    m_rightAnchors.push_back({ child, width() - (child->x() + child->width()) });
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    for (const RightAnchor& anchor : m_rightAnchors) {
        QWidget* child = anchor.child;
        child->resize(std::max(0, width() - anchor.rightMargin - child->x()), child->height());
    }
}
