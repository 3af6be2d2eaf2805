#pragma once

#include "platform/ui/control.h"

namespace platform::ui {

// A panel with a raised bevel of 1 pixel that holds other controls.
class TPanel : public TWinControl {
public:
    explicit TPanel(TWinControl* parent);
};

} // namespace platform::ui
