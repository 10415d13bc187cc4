#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>

// Shows a list of order numbers as large entries in two or three columns that fit the
// height it is given. Holds the caller's list by reference and never copies or changes it:
// each paint shows what the list holds then.
class DynamicColumnLayout final : public QWidget {
public:
    static constexpr int columnSpacing = 40;
    static constexpr int columnEndSpace = 16;  // right of every column but the last
    static constexpr int entryPixelSize = 64;
    static constexpr qreal highlightRadius = 12;
    static constexpr qreal highlightPadding = 10;  // well inside the space between columns
    static constexpr qreal highlightGap = 3;

    DynamicColumnLayout(const QStringList& items, qreal itemHeight, QWidget* parent = nullptr);

    // Says which entries, by index into the list, are drawn highlighted: in the panel's colour
    // on a white rounded box. None by default.
    using HighlightTest = std::function<bool(qsizetype index)>;
    void setHighlightTest(HighlightTest isHighlighted) { _isHighlighted = std::move(isHighlighted); }

    const QStringList& items() const { return _items; }
    qreal itemHeight() const { return _itemHeight; }

    // Where each visible entry is drawn, in widget coordinates: the arrangement for the
    // present height, each entry a box as wide as its text.
    struct PlacedEntry {
        qsizetype index;
        QRectF box;
    };
    QList<PlacedEntry> placeEntries() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QStringList& _items;
    const qreal _itemHeight;
    const QFont _entryFont;
    HighlightTest _isHighlighted;
};
