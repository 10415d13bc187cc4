/*
 * Draws the same text twice, once by QPainter and once by GlyphStamps, and compares the two
 * images. drawn() makes both kinds under equal conditions, inkBounds() tells where the text
 * landed, and clearlyDifferent() tells how much of it looks different. Large text may differ a
 * little; the small text at the end may not differ at all.
 */
#include "widget/glyph_stamps.h"

#include <QPainter>
#include <QTest>

namespace {

QFont boldFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    return font;
}

// The text drawn in a box, by QPainter itself or by the stamps, on the board's green.
QImage drawn(const QFont& font, qreal ratio, const QString& text, bool stamped)
{
    // For 128 pixels at ratio 1 the box is 512 x 160 and the image 552 x 200. The extra 40 are
    // device pixels and leave room for the box's offset, which at ratio 2 is 21 x 20 device
    // pixels.
    const QSizeF box(4 * font.pixelSize(), 1.25 * font.pixelSize());
    QImage image((box * ratio).toSize() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x4C, 0xAF, 0x50));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    const QRectF where(QPointF(10.5, 10), box);
    if (stamped) {
        GlyphStamps stamps;
        stamps.drawText(painter, font, where, text, Qt::white);
    } else {
        painter.setPen(Qt::white);
        painter.drawText(where, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    return image;
}

// How far each image's drawn pixels reach, and the share of pixels that differ clearly.
QRect inkBounds(const QImage& image)
{
    // The corner lies outside the text box, so it still has the fill colour.
    const QRgb background = image.pixel(0, 0);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Both images must have the same size. The green has grey value 126 and white 255: a pixel that is
// white in one image and bare in the other differs by 129 and counts, while one half covered
// differs by about 64 and does not.
double clearlyDifferent(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 96;
    return double(different) / (a.width() * a.height());
}

}  // namespace

class GlyphStampsTest : public QObject {
    Q_OBJECT

private slots:
    // Stamped text stands where QPainter puts it and looks the same, bar antialiasing.
    void looksAsQPainterDrawsIt_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("text");

        QTest::newRow("scale 2") << 128 << 1.0 << "1017";
        QTest::newRow("scale 4, letters and a dash") << 256 << 1.0 << "A-17 gy";
        QTest::newRow("a screen of ratio 2") << 64 << 2.0 << "42";
        QTest::newRow("scale 1.5, a combining mark") << 96 << 1.0 << QString("e\u0301 5");
    }

    void looksAsQPainterDrawsIt()
    {
        QFETCH(int, pixelSize);
        QFETCH(qreal, ratio);
        QFETCH(QString, text);
        const QImage painted = drawn(boldFont(pixelSize), ratio, text, false);
        const QImage stamped = drawn(boldFont(pixelSize), ratio, text, true);

        const QRect expected = inkBounds(painted);
        const QRect got = inkBounds(stamped);
        // Two blank images would pass the checks below.
        QVERIFY(!expected.isEmpty());
        const QMargins off(got.left() - expected.left(), got.top() - expected.top(), got.right() - expected.right(),
                           got.bottom() - expected.bottom());
        QVERIFY2(std::max({std::abs(off.left()), std::abs(off.top()), std::abs(off.right()), std::abs(off.bottom())}) <= 2,
                 qPrintable(QDebug::toString(got) + " for " + QDebug::toString(expected)));
        // In an image of 552 x 200, under 1104 of the 110400 pixels may differ clearly.
        QVERIFY2(clearlyDifferent(painted, stamped) < 0.01, qPrintable(QString::number(clearlyDifferent(painted, stamped))));
    }

    // Text that Qt caches itself is left to QPainter: the very same pixels.
    void smallTextIsQPaintersOwn()
    {
        // No tolerance here, unlike the row above with the same 64 pixels at ratio 2, which is 128
        // device pixels high.
        QCOMPARE(drawn(boldFont(64), 1, "1017", true), drawn(boldFont(64), 1, "1017", false));
    }
};

QTEST_MAIN(GlyphStampsTest)
#include "glyph_stamps_test.moc"
