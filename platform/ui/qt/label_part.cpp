#include "platform/ui/label.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/toolkit.h"

#include <QFontMetrics>
#include <QLabel>

namespace platform::ui::qt {

namespace {

class QtLabelPart final : public WidgetPartOf<LabelPart, QLabel> {
public:
    explicit QtLabelPart(const TLabel& label)
        : WidgetPartOf(new QLabel(ParentWidget(label)))
    {
        Typed()->setTextFormat(Qt::PlainText);
    }

    // A label is drawn on its parent's background.
    void SetColor(const TColor& /*color*/) override { }
    void SetText(const std::string& text) override { Typed()->setText(QString::fromStdString(text)); }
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
