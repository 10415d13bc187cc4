#pragma once

#include "widget/icon_font.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class QBoxLayout;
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
// page number after the label while the list pages. A header too wide for the panel is drawn
// smaller as a whole, so that none of it is cut.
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

    // Puts `sign` at the right end of the header row, sized with the header.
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
    QWidget* rule() const { return _rule; }
    DynamicColumnLayout* columns() const { return _columns; }
    PageTurner& pages() const { return *_pages; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTurnedPage();
    // The header's icon, texts and spacing in the sizes of `scale`.
    void sizeHeader(qreal scale);
    void fitHeader();

    const PanelLook _look;
    qreal _headerScale;
    QBoxLayout* _header;
    QLabel* _icon;
    QLabel* _label;
    QLabel* _note;
    QLabel* _pageNumber;
    StaleSign* _staleSign = nullptr;
    QWidget* _rule;
    DynamicColumnLayout* _columns;
    PageTurner* _pages;
};
