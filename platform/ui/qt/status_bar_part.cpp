#include "platform/ui/qt/widget_part.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/toolkit.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSizeGrip>
#include <algorithm>

namespace platform::ui::qt {

namespace {

// Space above the panels, as the bar's own bevel leaves it.
constexpr int kPanelTopGap = 2;
// Room between a panel's bevel and its text.
constexpr int kTextIndent = 2;

// The grip at the bar's right end. It sizes the window itself, keeping the
// window's top-left corner, and stops at a client area of 1 × 1 pixels:
// Qt withdraws a window whose client width or height reaches 0, and the
// window then vanishes from the screen while the program runs on. Qt's own
// grip looks and points as before; only the drag is this one's.
class BoundedSizeGrip : public QSizeGrip {
public:
    explicit BoundedSizeGrip(QWidget* parent)
        : QSizeGrip(parent)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            // Past QSizeGrip on purpose: its press would start its own drag,
            // which this grip replaces; other buttons go on to the bar.
            QWidget::mousePressEvent(event); // NOLINT(bugprone-parent-virtual-call)
            return;
        }
        m_pressedAt = event->globalPosition().toPoint();
        m_sizeAtPress = window()->size();
        m_dragging = true;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging || (event->buttons() & Qt::LeftButton) == 0)
            return;
        const QPoint moved = event->globalPosition().toPoint() - m_pressedAt;
        const QSize wanted(m_sizeAtPress.width() + moved.x(), m_sizeAtPress.height() + moved.y());
        window()->resize(wanted.expandedTo(QSize(1, 1)));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_dragging = false;
    }

private:
    QPoint m_pressedAt;
    QSize m_sizeAtPress;
    bool m_dragging = false;
};

// The bar's widget: the panels side by side and the grip at the right end.
class StatusBarWidget : public QWidget {
public:
    explicit StatusBarWidget(QWidget* parent)
        : QWidget(parent)
        , m_sizeGrip(new BoundedSizeGrip(this))
    {
        m_sizeGrip->setObjectName(QStringLiteral("sizeGrip"));
    }

    void AddPanel(int width)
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

    void SetPanelText(int index, const QString& text)
    {
        m_panels.at(static_cast<std::size_t>(index)).label->setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        PlacePanels();
    }

private:
    struct StatusPanel {
        QLabel* label = nullptr;
        int width = 0;
    };

    void PlacePanels()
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
        m_sizeGrip->setGeometry(
            width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
    }

    std::vector<StatusPanel> m_panels;
    QSizeGrip* m_sizeGrip;
};

class QtStatusBarPart final : public WidgetPartOf<StatusBarPart, StatusBarWidget> {
public:
    explicit QtStatusBarPart(const TStatusBar& statusBar)
        : WidgetPartOf(new StatusBarWidget(ParentWidget(statusBar)))
    {
    }

    // In the system's status bar font where the bar names no face of its own.
    void SetFont(const TFont& font) override
    {
        Typed()->setFont(ToQFont(font, QApplication::font("QStatusBar")));
        QPalette colours = Typed()->palette();
        colours.setColor(QPalette::WindowText, ToQColor(font.Color));
        Typed()->setPalette(colours);
    }
    void AddPanel(int width) override { Typed()->AddPanel(width); }
    void SetPanelText(int index, const std::string& text) override
    {
        Typed()->SetPanelText(index, QString::fromStdString(text));
    }
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<StatusBarPart> MakePart(TStatusBar& statusBar)
{
    return std::make_unique<qt::QtStatusBarPart>(statusBar);
}

} // namespace platform::ui
