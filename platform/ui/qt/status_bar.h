#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

class QSizeGrip;

// A status bar of panels side by side, each with a lowered bevel and its text
// on the left, and a size grip at its right end. Every panel but the last has
// its own width; the last always runs to the right end of the bar.
class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // Adds a panel at the right; its objectName is "panel<index>".
    void AddPanel(int width);

    [[nodiscard]] int PanelCount() const { return static_cast<int>(m_panels.size()); }
    [[nodiscard]] QLabel* Panel(int index) const
    {
        return m_panels.at(static_cast<std::size_t>(index)).label;
    }
    // Setting the text a panel already shows changes nothing.
    void SetPanelText(int index, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct StatusPanel {
        QLabel* label = nullptr;
        int width = 0;
    };

    void PlacePanels();

    std::vector<StatusPanel> m_panels;
    QSizeGrip* m_sizeGrip = nullptr;
};
