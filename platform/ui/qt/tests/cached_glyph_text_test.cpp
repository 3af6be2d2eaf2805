#include "platform/ui/qt/cached_glyph_text.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::ui::qt::CachedGlyphText;

// One line drawn into a rectangle that lies inside the picture, so that
// whatever reaches past the rectangle lands on pixels the picture has.
struct RectangleCase {
    const char* name;
    const char* text;
    Qt::Alignment alignment;
    qreal devicePixelRatio;
    QRect rect;

    friend void PrintTo(const RectangleCase& row, std::ostream* out)
    {
        *out << row.name << " (\"" << row.text << "\" at " << row.devicePixelRatio << "x into "
             << row.rect.width() << " x " << row.rect.height() << " at " << row.rect.x() << ", "
             << row.rect.y() << ")";
    }
};

// The window's reading face and size: 72 points, 96 pixels.
QFont ReadingFont()
{
    QFont font("Arial");
    font.setPixelSize(96);
    font.setBold(true);
    return font;
}

constexpr QSize kPicture(700, 260);

// The rectangle's text drawn onto black, by drawText itself or from cached glyphs.
enum class Drawer { DrawText, Cached };

QImage Drawn(
    const RectangleCase& row, Drawer drawer, CachedGlyphText& cache, const QFont& font = ReadingFont())
{
    QImage image(kPicture * row.devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(row.devicePixelRatio);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(Qt::green));
    const QString text = QString::fromUtf8(row.text);
    if (drawer == Drawer::DrawText) {
        painter.drawText(
            row.rect, static_cast<int>(row.alignment | Qt::AlignTop | Qt::TextForceLeftToRight), text);
        return image;
    }
    EXPECT_TRUE(cache.Draw(painter, row.rect, row.alignment | Qt::AlignTop, text))
        << "the line was left to drawText";
    return image;
}

// Pixels drawn outside the rectangle, in device pixels; the first one found.
std::string Outside(const QImage& image, const RectangleCase& row)
{
    const QRect inside(row.rect.topLeft() * row.devicePixelRatio, row.rect.size() * row.devicePixelRatio);
    int outside = 0;
    QPoint first;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!inside.contains(x, y) && image.pixel(x, y) != qRgb(0, 0, 0) && outside++ == 0)
                first = QPoint(x, y);
        }
    }
    if (outside == 0)
        return "none";
    return std::to_string(outside) + ", the first at (" + std::to_string(first.x()) + ", "
        + std::to_string(first.y()) + ")";
}

int Differing(const QImage& drawn, const QImage& expected)
{
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            differing += drawn.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    }
    return differing;
}

class CachedGlyphTextTest : public ::testing::TestWithParam<RectangleCase> { };

// drawText clips a line that does not fit to its rectangle; so does the
// cache, for the glyphs it draws from images and those it fills in place,
// and a line that fits looks the same as drawText's. Each row is drawn twice,
// the second time from the images the first one made.
TEST_P(CachedGlyphTextTest, DrawsAsDrawTextIntoTheRectangle)
{
    const RectangleCase& row = GetParam();
    CachedGlyphText cache;
    CachedGlyphText unused;
    const QImage expected = Drawn(row, Drawer::DrawText, unused);
    ASSERT_EQ(Outside(expected, row), "none") << "drawText itself drew outside the rectangle";
    for (const char* const pass : { "first", "second" }) {
        const QImage drawn = Drawn(row, Drawer::Cached, cache);
        EXPECT_EQ(Outside(drawn, row), "none") << pass << " pass: drawn outside the rectangle";
        EXPECT_EQ(Differing(drawn, expected), 0) << pass << " pass: pixels differ from drawText's";
    }
}

// Rows: lines wider than the rectangle (cut at both sides when centred, at
// the right when from the left), lines taller than it (cut at the bottom),
// and lines that fit.
const RectangleCase kRectangleCases[] = {
    { "centred_wider", "-2147483921 °C", Qt::AlignHCenter, 1, QRect(150, 40, 300, 130) },
    { "centred_wider_double_density", "-2147483921 °C", Qt::AlignHCenter, 2, QRect(150, 40, 300, 130) },
    { "left_wider", "6442450669 °C", Qt::AlignLeft, 1, QRect(60, 40, 280, 130) },
    { "centred_lower", "22 °C", Qt::AlignHCenter, 1, QRect(150, 40, 400, 60) },
    { "left_lower_and_narrower", "-273 °C", Qt::AlignLeft, 1, QRect(60, 60, 200, 70) },
    { "centred_fits", "22 °C", Qt::AlignHCenter, 1, QRect(150, 40, 400, 130) },
    { "left_fits_double_density", "-7 °C", Qt::AlignLeft, 2, QRect(60, 40, 400, 130) },
};

// A window made taller gives its reading a larger font: the same text is then
// laid out and filled again in that font, not drawn from what the smaller one left.
TEST(CachedGlyphTextFontTest, ANewFontDrawsTheSameTextInThatFont)
{
    const RectangleCase row { "centred", "22 °C", Qt::AlignHCenter, 1, QRect(100, 20, 500, 220) };
    QFont larger = ReadingFont();
    larger.setPixelSize(130);
    CachedGlyphText cache;
    CachedGlyphText unused;
    static_cast<void>(Drawn(row, Drawer::Cached, cache));
    const QImage expected = Drawn(row, Drawer::DrawText, unused, larger);
    ASSERT_EQ(Outside(expected, row), "none") << "drawText itself drew outside the rectangle";
    EXPECT_EQ(Differing(Drawn(row, Drawer::Cached, cache, larger), expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CachedGlyphTextTest, ::testing::ValuesIn(kRectangleCases),
    [](const ::testing::TestParamInfo<RectangleCase>& row) { return std::string(row.param.name); });

} // namespace
