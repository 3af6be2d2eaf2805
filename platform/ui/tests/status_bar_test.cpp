#include "platform/ui/qt/status_bar.h"

#include <QSizeGrip>
#include <gtest/gtest.h>
#include <memory>

namespace {

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar = std::make_unique<TStatusBar>();
        bar->resize(294, 19);
        bar->AddPanel(50);
        bar->AddPanel(50);
        bar->show();
    }

    std::unique_ptr<TStatusBar> bar;
};

TEST_F(StatusBarTest, LastPanelRunsToTheRightEnd)
{
    EXPECT_EQ(bar->Panel(0)->geometry(), QRect(0, 2, 50, 17));
    EXPECT_EQ(bar->Panel(1)->geometry(), QRect(50, 2, 244, 17));
    bar->resize(500, 19);
    EXPECT_EQ(bar->Panel(0)->geometry(), QRect(0, 2, 50, 17));
    EXPECT_EQ(bar->Panel(1)->geometry(), QRect(50, 2, 450, 17));
    bar->resize(30, 19);
    EXPECT_EQ(bar->Panel(1)->width(), 0) << "a bar narrower than its panels leaves the last one nothing";
}

TEST_F(StatusBarTest, PanelsHaveLoweredBevelsAndLeftText)
{
    for (int index = 0; index < bar->PanelCount(); ++index) {
        EXPECT_EQ(bar->Panel(index)->objectName(), QStringLiteral("panel%1").arg(index));
        EXPECT_EQ(bar->Panel(index)->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(bar->Panel(index)->lineWidth(), 1);
        EXPECT_TRUE(bar->Panel(index)->alignment() & Qt::AlignLeft);
    }
}

TEST_F(StatusBarTest, SizeGripSitsAtTheRightEnd)
{
    const auto* grip = bar->findChild<QSizeGrip*>(QStringLiteral("sizeGrip"));
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->geometry().right(), bar->width() - 1);
    EXPECT_EQ(grip->geometry().bottom(), bar->height() - 1);
}

} // namespace
