#include "widget/glyph_stamps.h"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace {

// Digits and a few letters in two colours take a few megabytes even at scale 4; the cap
// only matters for lists in many scripts.
constexpr qsizetype maxStampBytes = qsizetype{32} * 1024 * 1024;

}  // namespace

GlyphStamps::GlyphStamps() : _stamps(maxStampBytes) {}

void GlyphStamps::drawText(QPainter& painter, const QFont& font, const QRectF& box, const QString& text,
                           const QColor& colour)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Qt's own cache serves small text; a scaled or turned painter would need other stamps.
    if (font.pixelSize() * ratio <= largestCachedByQt || painter.transform().type() > QTransform::TxTranslate) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }

    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    // Where QPainter puts the line: at the box's left, its height centred in the box; and, like
    // QPainter, cut at the box only when the line does not fit it.
    const QPointF origin(box.left(), box.top() + (box.height() - line.height()) / 2);
    const bool clip = !box.contains(QRectF(origin, QSizeF(line.naturalTextWidth(), line.height())));
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont rawFont = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const Stamp& stamp = stampFor(rawFont, glyphs[i], colour, ratio);
            if (stamp.image.isNull())
                continue;
            // Whole device pixels: a glyph this large does not miss a fraction of one.
            const QPointF pen = (origin + positions[i]) * ratio;
            const QPointF at(std::round(pen.x()) + stamp.offset.x(), std::round(pen.y()) + stamp.offset.y());
            painter.drawImage(at / ratio, stamp.image);
        }
    }
    if (clip)
        painter.restore();
}

const GlyphStamps::Stamp& GlyphStamps::stampFor(const QRawFont& font, quint32 glyph, const QColor& colour,
                                                qreal devicePixelRatio)
{
    const QByteArray key = font.familyName().toUtf8() + '/' + font.styleName().toUtf8() + '/' +
                           QByteArray::number(font.pixelSize()) + '/' + QByteArray::number(glyph) + '/' +
                           QByteArray::number(colour.rgba()) + '/' + QByteArray::number(devicePixelRatio);
    if (const Stamp* stamp = _stamps.object(key))
        return *stamp;

    QPainterPath path = font.pathForGlyph(glyph);
    path = QTransform::fromScale(devicePixelRatio, devicePixelRatio).map(path);
    auto stamp = std::make_unique<Stamp>();
    if (!path.isEmpty()) {
        // A pixel to spare on each side for the antialiased edge.
        const QRect bounds = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        stamp->offset = bounds.topLeft();
        stamp->image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        stamp->image.fill(Qt::transparent);
        QPainter painter(&stamp->image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        painter.fillPath(path, colour);
        painter.end();
        stamp->image.setDevicePixelRatio(devicePixelRatio);
    }
    const qsizetype cost = std::max<qsizetype>(1, stamp->image.sizeInBytes());
    if (cost > _stamps.maxCost()) {
        // Larger than the whole cache: kept only while it is drawn.
        _oversized = std::move(stamp);
        return *_oversized;
    }
    const Stamp* kept = stamp.get();
    _stamps.insert(key, stamp.release(), cost);
    return *kept;
}
