#include "widget/dynamic_layout.h"

#include "layout/column_arrangement.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

QFont entryFont()
{
    QFont font;
    font.setPixelSize(DynamicColumnLayout::entryPixelSize);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

DynamicColumnLayout::DynamicColumnLayout(const QStringList& items, qreal itemHeight, QWidget* parent)
    : QWidget(parent), _items(items), _itemHeight(itemHeight), _entryFont(entryFont())
{
    // The panel decides the width; the arrangement takes whatever height is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize DynamicColumnLayout::sizeHint() const
{
    return {0, 0};
}

QSize DynamicColumnLayout::minimumSizeHint() const
{
    return {0, 0};
}

QList<DynamicColumnLayout::PlacedEntry> DynamicColumnLayout::placeEntries() const
{
    QList<PlacedEntry> placed;
    if (_items.isEmpty())
        return placed;

    const ColumnArrangement columns = arrangeColumns(std::size_t(_items.size()), height(), _itemHeight);
    const QFontMetricsF metrics(_entryFont);

    qreal x = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& column = columns[c];
        qreal columnWidth = 0;
        qreal y = 0;
        // Entries below the bottom edge are cut off by it; measuring them would be wasted.
        for (std::size_t row = 0; row < column.size() && y < height(); ++row) {
            const auto index = qsizetype(column[row]);
            const qreal width = metrics.horizontalAdvance(_items[index]);
            placed.append({index, QRectF(x, y, width, _itemHeight)});
            columnWidth = std::max(columnWidth, width);
            y += _itemHeight;
        }
        x += columnWidth + columnSpacing + (c + 1 < columns.size() ? columnEndSpace : 0);
    }
    return placed;
}

void DynamicColumnLayout::paintEvent(QPaintEvent*)
{
    const QList<PlacedEntry> placed = placeEntries();
    if (placed.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(_entryFont);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor panelColour = palette().color(QPalette::Window);
    for (const PlacedEntry& entry : placed) {
        const bool highlighted = _isHighlighted && _isHighlighted(entry.index);
        QRectF textBox = entry.box;
        if (highlighted) {
            // The box keeps the column's left edge and grows into the space on its right,
            // so the digits get some room and no column moves; a hair shorter than the
            // entry, so that boxes one above the other stay apart.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(entry.box.adjusted(0, highlightGap, 2 * highlightPadding, -highlightGap),
                                    highlightRadius, highlightRadius);
            textBox.translate(highlightPadding, 0);
        }
        painter.setPen(highlighted ? panelColour : QColor(Qt::white));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _items[entry.index]);
    }
}
