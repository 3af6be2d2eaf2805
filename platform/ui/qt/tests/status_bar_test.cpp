#include "platform/ui/form.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"

#include <QLabel>
#include <QSizeGrip>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

// A status bar of two panels in a shown window of its own.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<platform::ui::TForm>();
        bar = new platform::ui::TStatusBar(window.get());
        bar->SetBounds(0, 0, 294, 19);
        bar->AddPanel(50);
        bar->AddPanel(50);
        window->Show();
    }

    [[nodiscard]] QLabel* Panel(int index) const { return StatusPanel(*bar, index); }

    std::unique_ptr<platform::ui::TForm> window;
    platform::ui::TStatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, LastPanelRunsToTheRightEnd)
{
    EXPECT_EQ(Panel(0)->geometry(), QRect(0, 2, 50, 17));
    EXPECT_EQ(Panel(1)->geometry(), QRect(50, 2, 244, 17));
    bar->SetBounds(0, 0, 500, 19);
    EXPECT_EQ(Panel(0)->geometry(), QRect(0, 2, 50, 17));
    EXPECT_EQ(Panel(1)->geometry(), QRect(50, 2, 450, 17));
    bar->SetBounds(0, 0, 30, 19);
    EXPECT_EQ(Panel(1)->width(), 0) << "a bar narrower than its panels leaves the last one nothing";
}

TEST_F(StatusBarTest, PanelsHaveLoweredBevelsAndLeftText)
{
    for (int index = 0; index < bar->PanelCount(); ++index) {
        EXPECT_EQ(Panel(index)->objectName(), QStringLiteral("panel%1").arg(index));
        EXPECT_EQ(Panel(index)->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(Panel(index)->lineWidth(), 1);
        EXPECT_TRUE(Panel(index)->alignment() & Qt::AlignLeft);
    }
}

TEST_F(StatusBarTest, SizeGripSitsAtTheRightEnd)
{
    const auto* grip = Widget(*bar)->findChild<QSizeGrip*>(QStringLiteral("sizeGrip"));
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->geometry().right(), bar->Width() - 1);
    EXPECT_EQ(grip->geometry().bottom(), bar->Height() - 1);
}

} // namespace
