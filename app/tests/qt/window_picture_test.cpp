#include "app/Unit1.h"
#include "platform/ui/label.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::ui::qt::Label;
using platform::ui::qt::Widget;

bool IsLime(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 80 && qBlue(pixel) < 80;
}

// A grab of the whole window at the design size, saved as window.png in the
// test's working folder (the README's screenshot is one of these).
class WindowPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        form = std::make_unique<TForm1>(
            nullptr, (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
        form->DoCreate();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget(*form)));
        Widget(*form)->resize(294, 162);
        const std::uint8_t report[] = { 0x27, 0x01 };
        form->hid->OnDeviceData(nullptr, 0, report, 2);
        picture = Widget(*form)->grab().toImage();
        ASSERT_TRUE(picture.save(QStringLiteral("window.png")));
    }

    void TearDown() override
    {
        form.reset();
        Ini.reset();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<TForm1> form;
    QImage picture;
};

TEST_F(WindowPictureTest, TheReadingIsLimeOnBlackInsideTem)
{
    ASSERT_EQ(picture.size(), QSize(294, 162));
    const QRect temArea = Label(*form->tem)->geometry();
    int limeInside = 0;
    int blackInside = 0;
    int limeOutside = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const bool inside = temArea.contains(x, y);
            if (IsLime(pixel))
                ++(inside ? limeInside : limeOutside);
            else if (inside && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0)
                ++blackInside;
        }
    }
    EXPECT_GT(limeInside, 1000) << "the digits of \"22 °C\" at 96 pixels";
    EXPECT_GT(blackInside, temArea.width() * temArea.height() / 2);
    EXPECT_EQ(limeOutside, 0);
    EXPECT_EQ(picture.pixelColor(temArea.left() + 2, temArea.bottom() - 2), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(temArea.right() - 2, temArea.top() + 2), QColor(Qt::black));
}

TEST_F(WindowPictureTest, TheReadingIsDrawnFromTheTopEdgeAndCentred)
{
    const QRect temArea = Label(*form->tem)->geometry();
    int top = picture.height();
    int left = picture.width();
    int right = -1;
    for (int y = temArea.top(); y <= temArea.bottom(); ++y) {
        for (int x = temArea.left(); x <= temArea.right(); ++x) {
            if (IsLime(picture.pixel(x, y))) {
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0);
    EXPECT_LT(top - temArea.top(), 40) << "the glyphs start near the label's top edge";
    EXPECT_LE(std::abs((left - temArea.left()) - (temArea.right() - right)), 12) << "centred";
}

TEST_F(WindowPictureTest, StripAndStatusBarHaveTheButtonFaceColour)
{
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const QRect bar = Widget(*form->sb)->geometry();
    // Inside panel 0, which is empty, away from its bevel.
    EXPECT_EQ(picture.pixelColor(bar.left() + 25, bar.top() + 10), buttonFace);
    // Inside the strip, left of the label.
    EXPECT_EQ(picture.pixelColor(2, 16), buttonFace);
}

// window_reference.png is a grab of the same window on the same offscreen
// platform with Debian's fonts-liberation ("Arial" is Liberation Sans), made
// before the window's components became toolkit-free: whatever carries the
// components, the window must look the same, pixel for pixel.
TEST_F(WindowPictureTest, MatchesTheStoredPicturePixelForPixel)
{
    const QString referencePath = QString::fromLocal8Bit(qgetenv("ZENTIO_SOURCE_DIR"))
        + QStringLiteral("/app/tests/qt/window_reference.png");
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << referencePath.toStdString();
    const QImage grabbed = picture.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grabbed.size(), reference.size());
    int differing = 0;
    QPoint firstDiffering;
    for (int y = 0; y < grabbed.height(); ++y) {
        for (int x = 0; x < grabbed.width(); ++x) {
            if (grabbed.pixel(x, y) == reference.pixel(x, y))
                continue;
            if (differing++ == 0)
                firstDiffering = QPoint(x, y);
        }
    }
    EXPECT_EQ(differing, 0) << "first at (" << firstDiffering.x() << ", " << firstDiffering.y()
                            << "); the grab is window.png in the test's working folder";
}

} // namespace
