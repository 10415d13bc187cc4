#pragma once

#include "layout/list_pages.h"
#include "widget/glyph_stamps.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QFontMetricsF;

// Shows a list of order numbers as large entries in two or three columns that fit the
// height it is given. Holds the caller's list by reference and never copies or changes it:
// each paint shows what the list holds then. A list that does not show whole is split into
// pages, of which one is shown. An entry wider than the list's area, or taller than its
// height, is drawn smaller, so that it shows whole on a page of its own.
class DynamicColumnLayout final : public QWidget {
public:
    // Sizes at scale 1.
    static constexpr int columnSpacing = 40;
    static constexpr int columnEndSpace = 16;  // right of every column but the last
    static constexpr int entryPixelSize = 64;
    static constexpr qreal highlightRadius = 12;
    static constexpr qreal highlightPadding = 10;  // well inside the space between columns
    static constexpr qreal highlightGap = 3;

    // `itemHeight` as it is drawn; `scale` multiplies the other sizes.
    DynamicColumnLayout(const QStringList& items, qreal itemHeight, qreal scale = 1, QWidget* parent = nullptr);

    // Says which entries, by index into the list, are drawn highlighted: in the panel's colour
    // on a white rounded box. None by default.
    using HighlightTest = std::function<bool(qsizetype index)>;
    void setHighlightTest(HighlightTest isHighlighted) { _isHighlighted = std::move(isHighlighted); }

    const QStringList& items() const { return _items; }
    qreal itemHeight() const { return _itemHeight; }

    // The widget reaches `overhang` pixels past the right of the list's area: room for a
    // highlight's box beside the last column, and where an entry too wide for the whole area
    // is cut. Entries are fitted into the area.
    void setOverhang(int overhang);
    int listWidth() const { return width() - _overhang; }

    // Splits the list into pages anew for the present size; sizing does it by itself, a
    // changed list must call it. Then calls the repaged callback.
    void repage();
    void setRepagedCallback(std::function<void()> repaged) { _repaged = std::move(repaged); }
    int pageCount() const { return int(_pages.size()); }
    // The page that holds entry `index`.
    int pageHolding(qsizetype index) const;
    void showPage(int page);
    int shownPage() const { return _shownPage; }

    // Where each entry of the shown page is drawn, in widget coordinates: the arrangement for
    // the present height, each entry a box as wide as its text in the font it is drawn in.
    struct PlacedEntry {
        qsizetype index;
        QRectF box;
    };
    QList<PlacedEntry> placeEntries() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct FittedText {
        QFont font;
        qreal width;
    };
    // The entry font, or a smaller one where the text would not fit the list's area in it;
    // `entryMetrics` are the entry font's.
    FittedText fitted(const QString& text, const QFontMetricsF& entryMetrics) const;
    std::vector<double> fittedWidths(qsizetype first, qsizetype count) const;
    // The item height, or the whole height when that is less.
    qreal rowHeight() const;
    ColumnSizes columnSizes() const;

    const QStringList& _items;
    const qreal _itemHeight;
    const qreal _scale;
    const QFont _entryFont;
    GlyphStamps _entryText;
    HighlightTest _isHighlighted;
    int _overhang = 0;
    ListPages _pages;
    int _shownPage = 0;
    std::function<void()> _repaged;
};
