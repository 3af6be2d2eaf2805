#include "platform/ui/label.h"
#include "platform/ui/qt/cached_glyph_text.h"
#include "platform/ui/qt/frame_pacer.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/toolkit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace platform::ui::qt {

namespace {

// A label whose text changes reach the screen at most once per frame of its
// screen: text() is the latest text at once, and a paint, whenever it comes,
// shows that. A large text is drawn from images of its glyphs.
class PacedLabel final : public QLabel {
public:
    explicit PacedLabel(QWidget* parent)
        : QLabel(parent)
        , m_pacer(*this, [this] {
            m_paintAsked = true;
            // Assistive technology is told the text the screen shows, with
            // the paint. A label with a name of its own tells no one of a new
            // text: QLabel would, at every text, at the cost of looking up
            // the label's accessible interface even where none listens.
            setAccessibleName(text());
            update();
        })
    {
        setTextFormat(Qt::PlainText);
    }

    void ShowText(const QString& text)
    {
        if (text == this->text())
            return;
        // QLabel asks for a paint at every new text; the pacer asks instead,
        // when the frame allows it.
        const bool updatesWereEnabled = !testAttribute(Qt::WA_UpdatesDisabled);
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(text);
        setAttribute(Qt::WA_UpdatesDisabled, !updatesWereEnabled);
        // A paint asked for and not yet done shows this text as well.
        if (!m_paintAsked)
            m_pacer.Changed();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_paintAsked = false;
        if (!DrawnAsOneLine()) {
            QLabel::paintEvent(event);
            return;
        }
        // What QLabel does through the style's drawItemText, from cached glyphs.
        QPainter painter(this);
        painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
        if (!m_glyphText.Draw(painter, contentsRect(), alignment() & Qt::AlignHorizontal_Mask, text())) {
            painter.end();
            QLabel::paintEvent(event);
        }
    }

private:
    // Whether QLabel would draw the text as one line of its colour into its contents rectangle.
    [[nodiscard]] bool DrawnAsOneLine() const
    {
        const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
        return frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap() && isEnabled()
            && (alignment() & Qt::AlignVertical_Mask) == Qt::AlignTop
            && (horizontal == Qt::AlignLeft || horizontal == Qt::AlignHCenter)
            && palette().brush(foregroundRole()).style() == Qt::SolidPattern;
    }

    FramePacer m_pacer;
    bool m_paintAsked = false;
    CachedGlyphText m_glyphText;
};

class QtLabelPart final : public WidgetPartOf<LabelPart, PacedLabel> {
public:
    explicit QtLabelPart(const TLabel& label)
        : WidgetPartOf(new PacedLabel(ParentWidget(label)))
    {
    }

    // A label's size is the control's alone: fixed, so that a new text, which
    // makes QLabel ask for a new geometry, posts no layout request to the parent.
    void SetBounds(const Bounds& bounds) override
    {
        Typed()->setFixedSize(bounds.width, bounds.height);
        Typed()->move(bounds.left, bounds.top);
    }
    // A label is drawn on its parent's background.
    void SetColor(const TColor& /*color*/) override { }
    void SetText(const std::string& text) override { Typed()->ShowText(QString::fromStdString(text)); }
    [[nodiscard]] int TextWidth(const std::string& text) const override
    {
        return QFontMetrics(Typed()->font()).horizontalAdvance(QString::fromStdString(text));
    }
    void SetAlignment(TAlignment alignment) override
    {
        Typed()->setAlignment(alignment == TAlignment::taCenter ? Qt::AlignHCenter | Qt::AlignTop
                                                                : Qt::AlignLeft | Qt::AlignTop);
    }
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<LabelPart> MakePart(TLabel& label)
{
    return std::make_unique<qt::QtLabelPart>(label);
}

} // namespace platform::ui
