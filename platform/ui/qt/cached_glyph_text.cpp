#include "platform/ui/qt/cached_glyph_text.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace platform::ui::qt {

namespace {

// Qt's raster engine keeps images of glyphs below this size in device pixels
// (QT_MAX_CACHED_GLYPH_SIZE) and fills the outlines of larger ones.
constexpr qreal kLargestCachedGlyph = 64;

// Enough for the digits of a reading at each place a line of them puts them,
// and the glyphs around them; past it the images are drawn again from scratch.
constexpr qsizetype kMostGlyphImages = 256;

// Every reading a window may show in a while, each laid out once: a common
// sensor's range in whole degrees (-55 to 125 °C) and its neighbours. A
// smaller cache would lose each text before it comes round again whenever
// the readings go round more texts than it holds.
constexpr qsizetype kMostLines = 256;

// drawText's layout works in 64ths of a pixel.
constexpr int kSubpixels = 64;

// Where drawText does more than lay the characters out in one line.
bool NeedsMoreThanOneLine(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar character) {
        return character.unicode() < 0x20 || character == QChar(0x9c) || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator;
    });
}

// The pixel a position in 64ths of a pixel falls in, and its place within it.
struct PixelPlace {
    int pixel;
    int subpixel;
};

PixelPlace PlaceOf(qint64 subpixels)
{
    const qint64 pixel
        = subpixels >= 0 ? subpixels / kSubpixels : -((-subpixels + kSubpixels - 1) / kSubpixels);
    return { static_cast<int>(pixel), static_cast<int>(subpixels - pixel * kSubpixels) };
}

} // namespace

bool CachedGlyphText::Draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text)
{
    if (text.isEmpty())
        return true;
    if (text.isRightToLeft() || NeedsMoreThanOneLine(text))
        return false;
    // The glyph images go onto whole device pixels, one to one.
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() != toDevice.m22() || toDevice.m11() <= 0
        || toDevice.dx() != std::round(toDevice.dx()) || toDevice.dy() != std::round(toDevice.dy()))
        return false;
    const qreal devicePixelRatio = toDevice.m11();
    const QFont font = painter.font();
    const QColor colour = painter.pen().color();
    if (font != m_font || colour != m_colour || devicePixelRatio != m_devicePixelRatio) {
        m_font = font;
        m_colour = colour;
        m_devicePixelRatio = devicePixelRatio;
        m_fonts.clear();
        m_glyphs.clear();
        m_lines.clear();
    }

    const LaidOutLine& line = Line(text);
    const QList<QGlyphRun>& runs = line.runs;
    for (const QGlyphRun& run : runs) {
        if (run.rawFont().pixelSize() * devicePixelRatio < kLargestCachedGlyph)
            return false;
    }

    const qreal advance = line.advance;
    const qreal left
        = alignment.testFlag(Qt::AlignHCenter) ? rect.x() + (rect.width() - advance) / 2 : rect.x();
    // drawText places the line in 64ths of a pixel, cut toward zero.
    const auto originX = static_cast<qint64>(left * kSubpixels);
    const auto originY = static_cast<qint64>(rect.y()) * kSubpixels;
    // drawText clips a line that does not fit, to the rectangle.
    const bool clip = !QRectF(rect).contains(QRectF(left, rect.y(), line.naturalWidth, line.height));
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    // A glyph that reaches past the edge of the device or of the clip, Qt
    // fills a little differently along that edge than one it fills whole:
    // such a glyph is filled in place, as drawText does.
    const QPaintDevice* device = painter.paintEngine()->paintDevice();
    const QRect whole = QRect(0, 0, device->width(), device->height()).intersected(toDevice.mapRect(rect));
    const QPoint deviceOffset(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
    if (m_glyphs.size() > kMostGlyphImages)
        m_glyphs.clear();
    for (const QGlyphRun& run : runs) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype index = 0; index < indexes.size(); ++index) {
            // The glyph's origin, in 64ths of a pixel, then of a device pixel.
            const qint64 x = originX + std::llround(positions[index].x() * kSubpixels);
            const qint64 y = originY + std::llround(positions[index].y() * kSubpixels);
            const PixelPlace placeX = PlaceOf(std::llround(static_cast<qreal>(x) * devicePixelRatio));
            const PixelPlace placeY = PlaceOf(std::llround(static_cast<qreal>(y) * devicePixelRatio));
            const GlyphImage& glyph
                = Glyph(run.rawFont(), indexes[index], placeX.subpixel, placeY.subpixel, painter);
            const QPoint topLeft = QPoint(placeX.pixel, placeY.pixel) + glyph.offset;
            if (whole.contains(QRect(topLeft + deviceOffset, glyph.image.size()))) {
                painter.drawImage(QPointF(topLeft) / devicePixelRatio, glyph.image);
                continue;
            }
            QGlyphRun inPlace;
            inPlace.setRawFont(run.rawFont());
            inPlace.setGlyphIndexes({ indexes[index] });
            inPlace.setPositions({ QPointF(static_cast<qreal>(x), static_cast<qreal>(y)) / kSubpixels });
            painter.drawGlyphRun(QPointF(0, 0), inPlace);
        }
    }
    if (clip)
        painter.restore();
    return true;
}

const CachedGlyphText::LaidOutLine& CachedGlyphText::Line(const QString& text)
{
    const auto found = m_lines.constFind(text);
    if (found != m_lines.cend())
        return *found;
    if (m_lines.size() >= kMostLines)
        m_lines.clear();

    // The line as drawText lays it out: one line of unbounded width, its
    // glyphs from the left, its top at the rectangle's.
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    LaidOutLine made;
    made.runs = layout.glyphRuns();
    made.advance = line.horizontalAdvance();
    made.naturalWidth = line.naturalTextWidth();
    made.height = line.height();
    return *m_lines.insert(text, made);
}

const CachedGlyphText::GlyphImage& CachedGlyphText::Glyph(
    const QRawFont& font, std::uint32_t glyph, int subpixelX, int subpixelY, const QPainter& painter)
{
    const std::uint64_t key = (static_cast<std::uint64_t>(FontSlot(font)) << 44U)
        | (static_cast<std::uint64_t>(glyph) << 12U) | (static_cast<std::uint64_t>(subpixelX) << 6U)
        | static_cast<std::uint64_t>(subpixelY);
    const auto found = m_glyphs.constFind(key);
    if (found != m_glyphs.cend())
        return *found;

    // The glyph's outline in device pixels from its origin's pixel, with a
    // pixel to spare on every side for the antialiased edge.
    const QPointF origin(
        static_cast<qreal>(subpixelX) / kSubpixels, static_cast<qreal>(subpixelY) / kSubpixels);
    const QRectF outline = font.pathForGlyph(glyph).boundingRect();
    const QRectF onDevice(
        outline.topLeft() * m_devicePixelRatio + origin, outline.size() * m_devicePixelRatio);
    const QPoint topLeft(
        static_cast<int>(std::floor(onDevice.left())) - 2, static_cast<int>(std::floor(onDevice.top())) - 2);
    const QPoint bottomRight(static_cast<int>(std::ceil(onDevice.right())) + 2,
        static_cast<int>(std::ceil(onDevice.bottom())) + 2);

    GlyphImage made;
    made.offset = topLeft;
    made.image = QImage(
        bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y(), QImage::Format_ARGB32_Premultiplied);
    made.image.setDevicePixelRatio(m_devicePixelRatio);
    made.image.fill(Qt::transparent);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({ glyph });
    run.setPositions({ (origin - QPointF(topLeft)) / m_devicePixelRatio });
    QPainter glyphPainter(&made.image);
    glyphPainter.setRenderHints(painter.renderHints());
    glyphPainter.setPen(painter.pen());
    glyphPainter.drawGlyphRun(QPointF(0, 0), run);
    glyphPainter.end();
    return *m_glyphs.insert(key, made);
}

int CachedGlyphText::FontSlot(const QRawFont& font)
{
    const qsizetype slot = m_fonts.indexOf(font);
    if (slot >= 0)
        return static_cast<int>(slot);
    m_fonts.append(font);
    return static_cast<int>(m_fonts.size() - 1);
}

} // namespace platform::ui::qt
