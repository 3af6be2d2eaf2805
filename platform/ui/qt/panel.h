#pragma once

#include <QFrame>
#include <vector>

// A raised panel that keeps some of its children anchored to its right edge
// as well as to its left: their right edge keeps its distance from the
// panel's right edge, so they widen and narrow with the panel.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    // Anchors `child` left, top and right from where it stands now.
    void AnchorRight(QWidget* child);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct RightAnchor {
        QWidget* child = nullptr;
        int rightMargin = 0;
    };

    std::vector<RightAnchor> m_rightAnchors;
};
