#pragma once

#include "layout/header_fit.h"
#include "widget/icon_font.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QLabel;
class DynamicColumnLayout;
class PageTurner;
class StaleSign;

struct PanelLook {
    QColor colour;
    IconStyle iconStyle;
    char16_t icon;
    QString label;
    qreal scale = 1;
};

// One coloured panel: icon and label, a white rule, and the columns of its order list; the
// page number after the label while the list pages. A header too wide for the panel makes
// room as fitHeader says, so that none of it is cut and the label is the last to shrink.
class OrderPanel final : public QWidget {
public:
    // Sizes at scale 1.
    static constexpr int innerSpace = 24;
    static constexpr int stackSpacing = 16;
    static constexpr int headerSpacing = 16;
    static constexpr int iconPixelSize = 40;
    static constexpr int labelPixelSize = 32;
    static constexpr int ruleHeight = 1;
    static constexpr qreal itemHeight = 80;

    OrderPanel(const PanelLook& look, const QStringList& orders,
               std::chrono::milliseconds pageTurn = std::chrono::seconds(8), QWidget* parent = nullptr);

    // Header parts in the panel's look: a white icon, and white bold text.
    static QLabel* headerIcon(IconStyle style, char16_t icon, qreal scale, QWidget* parent);
    static QLabel* headerText(const QString& text, qreal scale, QWidget* parent);
    static void sizeHeaderIcon(QLabel* label, IconStyle style, char16_t icon, qreal scale);
    static void sizeHeaderText(QLabel* label, qreal scale);

    // Puts `sign` at the right end of the header, sized with the parts after the label.
    void addStaleSign(StaleSign* sign);

    // After its list was refilled: splits it into pages anew and, given an entry, turns to the
    // page that holds it.
    void ordersChanged(std::optional<qsizetype> entryToShow = std::nullopt);

    QLabel* icon() const { return _icon; }
    QLabel* label() const { return _label; }
    QLabel* pageNumber() const { return _pageNumber; }
    // A short text after the label, such as the wait; hidden while empty.
    void setNote(const QString& text);
    QString note() const;
    QLabel* noteLabel() const { return _note; }
    QWidget* rule() const { return _rule; }
    DynamicColumnLayout* columns() const { return _columns; }
    PageTurner& pages() const { return *_pages; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTurnedPage();
    // The header's parts in the sizes of `fit`, each share taken of the panel's scale.
    void sizeHeader(const HeaderFit& fit);
    void placeTrailer(bool secondLine);
    // The width of the row of parts after the label, at their size now; 0 when it is empty.
    int trailerWidth() const;
    void refitHeader();

    const PanelLook _look;
    // What the header is sized and placed for now.
    HeaderFit _headerFit;
    QGridLayout* _header;
    // The note, the page number and the stale sign: after the label, or on the line under it.
    QBoxLayout* _trailer;
    QLabel* _icon;
    QLabel* _label;
    QLabel* _note;
    QLabel* _pageNumber;
    StaleSign* _staleSign = nullptr;
    QWidget* _rule;
    DynamicColumnLayout* _columns;
    PageTurner* _pages;
};
