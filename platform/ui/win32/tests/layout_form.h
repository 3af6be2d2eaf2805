#pragma once

#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/panel.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"

#include <string>
#include <vector>

namespace platform::ui::win32::testing {

// A form laid out as the thermometer's window is: a tool window at (256, 201)
// of 302 × 193, a top panel with a caption and a spin field, a status bar of
// two panels, a hidden list and a large centred reading filling the rest. It
// records its events in order.
class LayoutForm : public TForm {
public:
    LayoutForm();

    TLabel* reading = nullptr;
    TListBox* list = nullptr;
    TStatusBar* statusBar = nullptr;
    TPanel* panel = nullptr;
    TLabel* caption = nullptr;
    TSpinEdit* field = nullptr;

    // "create", "resize HxW" (the reading's height) and "change TEXT", in order.
    std::vector<std::string> events;
};

} // namespace platform::ui::win32::testing
