#pragma once

#include <QCache>
#include <QImage>
#include <QPoint>

#include <memory>

class QColor;
class QFont;
class QPainter;
class QRawFont;
class QRectF;
class QString;

// Draws one line of text, left-aligned and centred vertically in a box, as
// QPainter::drawText does. Qt's raster engine keeps glyph images only up to 64 device pixels
// and fills larger text as outlines, hinted anew on every paint: a scaled-up board would paint
// several times as slowly. For such sizes this keeps an image of each glyph in each colour,
// drawn once, and stamps it. Smaller text goes to QPainter as before.
class GlyphStamps {
public:
    GlyphStamps();

    void drawText(QPainter& painter, const QFont& font, const QRectF& box, const QString& text, const QColor& colour);

    // Above this size in device pixels Qt draws outlines.
    static constexpr qreal largestCachedByQt = 64;

private:
    struct Stamp {
        QImage image;
        QPoint offset;  // of the image's top left from the glyph's origin, in device pixels
    };
    const Stamp& stampFor(const QRawFont& font, quint32 glyph, const QColor& colour, qreal devicePixelRatio);

    QCache<QByteArray, Stamp> _stamps;
    std::unique_ptr<Stamp> _oversized;
};
