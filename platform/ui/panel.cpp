#include "platform/ui/panel.h"

#include "platform/ui/toolkit.h"

namespace platform::ui {

TPanel::TPanel(TWinControl* parent)
    : TWinControl(parent)
{
    AttachPart(MakePart(*this));
}

} // namespace platform::ui
