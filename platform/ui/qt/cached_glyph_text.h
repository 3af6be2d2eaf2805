#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRawFont>
#include <QString>
#include <cstdint>

class QPainter;
class QRect;

namespace platform::ui::qt {

// One line of plain text drawn as QPainter::drawText(rect, flags, text) draws
// it with Qt's raster engine, pixel for pixel, but from images of its glyphs.
// Qt keeps no images of glyphs as large as 64 device pixels: it fills their
// outlines again at every paint, which for a large reading is most of a
// paint's cost. Here each glyph is filled once for each position it takes
// between two pixels, so a text whose digits change reuses the images of the
// digits it showed before; the layouts of the texts it drew lately are kept
// too. The images and layouts are dropped when the font, the colour
// or the device pixel ratio changes.
class CachedGlyphText {
public:
    // Draws `text` into `rect` as drawText(rect, alignment | Qt::TextForceLeftToRight, text)
    // would, in the painter's font and pen colour; `alignment` is Qt::AlignLeft or
    // Qt::AlignHCenter, with Qt::AlignTop. Returns false, having drawn nothing,
    // for a text that is not one left-to-right line or that Qt draws from
    // glyph images of its own (a font below 64 device pixels).
    [[nodiscard]] bool Draw(
        QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text);

private:
    // A text laid out once in the font, as drawText lays it out.
    struct LaidOutLine {
        QList<QGlyphRun> runs;
        qreal advance = 0;
        qreal naturalWidth = 0;
        qreal height = 0;
    };

    [[nodiscard]] const LaidOutLine& Line(const QString& text);

    // A glyph filled once, with the place of its image's top-left pixel from
    // the pixel the glyph's origin falls in.
    struct GlyphImage {
        QImage image;
        QPoint offset;
    };

    [[nodiscard]] const GlyphImage& Glyph(
        const QRawFont& font, std::uint32_t glyph, int subpixelX, int subpixelY, const QPainter& painter);
    [[nodiscard]] int FontSlot(const QRawFont& font);

    QFont m_font;
    QColor m_colour;
    qreal m_devicePixelRatio = 0;
    // The fonts of the glyphs drawn (a line may fall back on other fonts for some characters).
    QList<QRawFont> m_fonts;
    // By font slot, glyph index and the glyph origin's place within its pixel (in 64ths).
    QHash<std::uint64_t, GlyphImage> m_glyphs;
    // The texts drawn lately, laid out.
    QHash<QString, LaidOutLine> m_lines;
};

} // namespace platform::ui::qt
