#include "platform/ui/status_bar.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

#include <commctrl.h>
#include <vector>

namespace platform::ui {

namespace {

// The system's status bar with a size grip, placed where the neutral bar
// says (CCS_NORESIZE: it does not move itself to its parent's bottom edge).
// Its panels have lowered bevels; the last one runs to the right end. It
// draws in the system's status-bar font, whatever font the bar inherits.
class Win32StatusBarPart final : public win32::WindowPart<StatusBarPart> {
public:
    explicit Win32StatusBarPart(TStatusBar& statusBar)
        : WindowPart(statusBar)
    {
        NONCLIENTMETRICSW metrics {};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        m_statusFont = win32::FontHandles(metrics.lfStatusFont);
        MakeIfParentHasWindow();
    }

    void AddPanel(int width) override
    {
        m_panels.push_back({ width, {} });
        if (Handle() != nullptr)
            ShowPanels();
    }

    void SetPanelText(int index, const std::string& text) override
    {
        m_panels.at(static_cast<std::size_t>(index)).text = text;
        if (Handle() != nullptr)
            ShowPanelText(index);
    }

private:
    struct Panel {
        int width = 0;
        std::string text;
    };

    HWND CreateNative(HWND parent) override
    {
        return win32::CreateChildWindow(STATUSCLASSNAMEW,
            SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, HeldBounds(), parent,
            nullptr);
    }

    void Created() override { ShowPanels(); }
    void ShowText() override { }
    void ShowFont() override
    {
        SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(m_statusFont.Drawing()), TRUE);
    }

    void ShowPanels()
    {
        std::vector<int> rightEdges;
        // The panels' edges are scaled, not their widths, as the windows' are.
        int right = 0;
        for (const Panel& panel : m_panels) {
            right += panel.width;
            rightEdges.push_back(win32::ToScreen(right));
        }
        if (!rightEdges.empty())
            rightEdges.back() = -1;
        SendMessageW(Handle(), SB_SETPARTS, rightEdges.size(), reinterpret_cast<LPARAM>(rightEdges.data()));
        for (int index = 0; index < static_cast<int>(m_panels.size()); ++index)
            ShowPanelText(index);
    }

    void ShowPanelText(int index)
    {
        const std::wstring text = win32::Wide(m_panels[static_cast<std::size_t>(index)].text);
        // Style 0: a lowered bevel.
        SendMessageW(
            Handle(), SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
    }

    std::vector<Panel> m_panels;
    win32::FontHandles m_statusFont;
};

} // namespace

std::unique_ptr<StatusBarPart> MakePart(TStatusBar& statusBar)
{
    return std::make_unique<Win32StatusBarPart>(statusBar);
}

} // namespace platform::ui
