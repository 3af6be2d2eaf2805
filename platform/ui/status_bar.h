#pragma once

#include "platform/ui/control.h"

#include <string>
#include <vector>

namespace platform::ui {

// The toolkit's side of a status bar.
class StatusBarPart : public ControlPart {
public:
    virtual void AddPanel(int width) = 0;
    virtual void SetPanelText(int index, const std::string& text) = 0;
};

// A status bar of panels side by side, each with a lowered bevel and its text
// on the left, and a size grip at its right end. Every panel but the last has
// its own width; the last always runs to the right end of the bar.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TWinControl* parent);

    void AddPanel(int width);
    [[nodiscard]] int PanelCount() const { return static_cast<int>(m_panels.size()); }
    [[nodiscard]] const std::string& PanelText(int index) const;
    // Setting the text a panel already shows changes nothing.
    void SetPanelText(int index, const std::string& text);

    [[nodiscard]] StatusBarPart& Part() const;

private:
    struct StatusPanel {
        int width = 0;
        std::string text;
    };

    std::vector<StatusPanel> m_panels;
};

} // namespace platform::ui
