/*
 * Arranges entries in columns, splits them into pages and paints the page that is shown. A resize
 * or a new overhang measures all entries at their fitted size and splits them again; painting
 * measures and places the shown page's entries with the same sizes, so both steps agree on what
 * fits. A widget lower than one row shrinks every entry, while a text too wide for the list
 * shrinks alone.
 */
#include "widget/dynamic_layout.h"

#include "widget/scaled.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

QFont entryFont(qreal scale)
{
    QFont font;
    font.setPixelSize(scaled(DynamicColumnLayout::entryPixelSize, scale));
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

DynamicColumnLayout::DynamicColumnLayout(const QStringList& items, qreal itemHeight, qreal scale, QWidget* parent)
    : QWidget(parent),
      _items(items),
      _itemHeight(itemHeight),
      _scale(scale),
      _entryFont(entryFont(scale))
{
    // The panel decides the width; the arrangement takes whatever height is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Zero here and in minimumSizeHint, so that a long list never pushes the window larger; the
// entries adapt to the space they get.
QSize DynamicColumnLayout::sizeHint() const
{
    return {0, 0};
}

QSize DynamicColumnLayout::minimumSizeHint() const
{
    return {0, 0};
}

qreal DynamicColumnLayout::rowHeight() const
{
    // Before the widget has a height the full row height is used, which keeps the later divisions
    // and font sizes meaningful.
    return height() > 0 ? std::min(_itemHeight, qreal(height())) : _itemHeight;
}

ColumnSizes DynamicColumnLayout::columnSizes() const
{
    return {rowHeight(), columnSpacing * _scale, columnEndSpace * _scale};
}

DynamicColumnLayout::FittedText DynamicColumnLayout::fitted(const QString& text,
                                                            const QFontMetricsF& entryMetrics) const
{
    const qreal width = entryMetrics.horizontalAdvance(text);
    const qreal room = listWidth();
    // The tighter limit wins. With a row of 80 for an item height of 100, and room of 300 for a
    // text 600 wide, the factors are 0.8 and 0.5, so a 60 pixel font becomes 30.
    const qreal factor = std::min(rowHeight() / _itemHeight, room / width);
    if (factor >= 1 || room <= 0)
        return {_entryFont, width};
    QFont font = _entryFont;
    // Cutting off the fraction errs on the small side; the floor of 1 is there because Qt does not
    // accept a pixel size of 0.
    int pixels = std::max(1, int(_entryFont.pixelSize() * factor));
    font.setPixelSize(pixels);
    // Hinting can make the smaller text a hair wider than the factor says.
    qreal fittedWidth = QFontMetricsF(font).horizontalAdvance(text);
    // Stops at 1 pixel, so in a very narrow list the text may still be wider than the room.
    while (fittedWidth > room && pixels > 1) {
        font.setPixelSize(--pixels);
        fittedWidth = QFontMetricsF(font).horizontalAdvance(text);
    }
    return {font, fittedWidth};
}

std::vector<double> DynamicColumnLayout::fittedWidths(qsizetype first, qsizetype count) const
{
    const QFontMetricsF metrics(_entryFont);
    std::vector<double> widths;
    widths.reserve(std::size_t(count));
    for (qsizetype i = first; i < first + count; ++i)
        widths.push_back(fitted(_items[i], metrics).width);
    return widths;
}

void DynamicColumnLayout::setOverhang(int overhang)
{
    _overhang = overhang;
    repage();
}

void DynamicColumnLayout::repage()
{
    // The pages are replaced before the callback runs, so it can already ask for the new split.
    // The shown page number is left alone even if there are now fewer pages; placeEntries clamps
    // it.
    _pages = splitIntoPages(fittedWidths(0, _items.size()), listWidth(), height(), columnSizes());
    update();
    if (_repaged)
        _repaged();
}

int DynamicColumnLayout::pageHolding(qsizetype index) const
{
    // A negative index counts as the first entry. The leading :: is needed because the member of
    // the same name hides the free function.
    return int(::pageHolding(_pages, std::size_t(std::max<qsizetype>(index, 0))));
}

// Any number is accepted and kept as given; it is brought into range when the entries are placed.
void DynamicColumnLayout::showPage(int page)
{
    if (page == _shownPage)
        return;
    _shownPage = page;
    update();
}

void DynamicColumnLayout::resizeEvent(QResizeEvent*)
{
    repage();
}

QList<DynamicColumnLayout::PlacedEntry> DynamicColumnLayout::placeEntries() const
{
    QList<PlacedEntry> placed;
    // Clamped to the list as it is now, should it have changed since the last split.
    std::size_t first = 0;
    // Until there is a split, the whole list counts as one page.
    auto count = std::size_t(_items.size());
    if (!_pages.empty()) {
        const ListPage& page = _pages[std::size_t(std::clamp(_shownPage, 0, pageCount() - 1))];
        // For a page of 4 entries from 8 on, a list now 10 long leaves 2, and one now 6 long
        // leaves none. Clamping first before count keeps the subtraction from wrapping round.
        first = std::min(page.first, count);
        count = std::min(page.count, count - first);
    }
    if (count == 0)
        return placed;

    const std::vector<double> widths = fittedWidths(qsizetype(first), qsizetype(count));
    // The box index counts from the start of the page, so first is added to get the index in
    // _items that painting and the highlight test use.
    for (const EntryBox& box : ::placeEntries(widths, height(), columnSizes()))
        placed.append({qsizetype(first + box.index), QRectF(box.x, box.y, box.width, box.height)});
    return placed;
}

void DynamicColumnLayout::paintEvent(QPaintEvent*)
{
    const QList<PlacedEntry> placed = placeEntries();
    if (placed.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor panelColour = palette().color(QPalette::Window);
    const qreal radius = highlightRadius * _scale;
    const qreal padding = highlightPadding * _scale;
    const qreal gap = highlightGap * _scale;
    const QFontMetricsF metrics(_entryFont);
    for (const PlacedEntry& entry : placed) {
        // The highlight test is optional; without one, every entry is painted plain.
        const bool highlighted = _isHighlighted && _isHighlighted(entry.index);
        QRectF textBox = entry.box;
        if (highlighted) {
            // The box keeps the column's left edge and grows into the space on its right,
            // so the digits get some room and no column moves; a hair shorter than the
            // entry, so that boxes one above the other stay apart.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(entry.box.adjusted(0, gap, 2 * padding, -gap), radius, radius);
            // The box grew by twice the padding and the text moves by one, leaving the same margin
            // on both sides: with a padding of 10, a 100 wide entry gets a 120 wide box and its
            // text area runs from 10 to 110.
            textBox.translate(padding, 0);
        }
        const QString& text = _items[entry.index];
        // Fitted again with the same metrics, so the font matches the width that the entry was
        // placed with.
        _entryText.drawText(painter, fitted(text, metrics).font, textBox, text,
                            highlighted ? panelColour : QColor(Qt::white));
    }
}
