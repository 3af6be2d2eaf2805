#include "platform/ui/list_box.h"
#include "platform/ui/qt/widget_part.h"
#include "platform/ui/toolkit.h"

#include <QListWidget>

namespace platform::ui::qt {

namespace {

// The entries live in the neutral list; the widget only holds the list's place.
class QtListBoxPart final : public WidgetPartOf<ControlPart, QListWidget> {
public:
    explicit QtListBoxPart(const TListBox& listBox)
        : WidgetPartOf(new QListWidget(ParentWidget(listBox)))
    {
        Typed()->setFocusPolicy(Qt::NoFocus);
    }

    void SetColor(const TColor& /*color*/) override { }
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<ControlPart> MakePart(TListBox& listBox)
{
    return std::make_unique<qt::QtListBoxPart>(listBox);
}

} // namespace platform::ui
