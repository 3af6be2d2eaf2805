#include "platform/ui/status_bar.h"

#include <QApplication>
#include <QSizeGrip>
#include <algorithm>

namespace {

// Space above the panels, as the bar's own bevel leaves it.
constexpr int kPanelTopGap = 2;
// Room between a panel's bevel and its text.
constexpr int kTextIndent = 2;

} // namespace

TStatusBar::TStatusBar(QWidget* parent)
    : QWidget(parent)
    , m_sizeGrip(new QSizeGrip(this))
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    colours.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(QApplication::font("QStatusBar"));
    m_sizeGrip->setObjectName(QStringLiteral("sizeGrip"));
}

void TStatusBar::AddPanel(int width)
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("panel%1").arg(m_panels.size()));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setIndent(kTextIndent);
    m_panels.push_back({ label, width });
    m_sizeGrip->raise();
    PlacePanels();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    QLabel* label = Panel(index);
    if (label->text() != text)
        label->setText(text);
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlacePanels();
}

void TStatusBar::PlacePanels()
{
    const int panelHeight = std::max(0, height() - kPanelTopGap);
    int left = 0;
    for (std::size_t index = 0; index < m_panels.size(); ++index) {
        const bool last = index + 1 == m_panels.size();
        const int panelWidth = last ? std::max(0, width() - left) : m_panels[index].width;
        m_panels[index].label->setGeometry(left, kPanelTopGap, panelWidth, panelHeight);
        left += panelWidth;
    }
    const QSize grip = m_sizeGrip->sizeHint().boundedTo(QSize(height(), height()));
    m_sizeGrip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
}
