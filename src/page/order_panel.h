#pragma once

#include "widget/icon_font.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QLabel;
class DynamicColumnLayout;

struct PanelLook {
    QColor colour;
    IconStyle iconStyle;
    char16_t icon;
    QString label;
};

// One coloured panel: icon and label, a white rule, and the columns of its order list.
class OrderPanel final : public QWidget {
public:
    static constexpr int innerSpace = 24;
    static constexpr int stackSpacing = 16;
    static constexpr int headerSpacing = 16;
    static constexpr int iconPixelSize = 40;
    static constexpr int labelPixelSize = 32;
    static constexpr qreal itemHeight = 80;

    OrderPanel(const PanelLook& look, const QStringList& orders, QWidget* parent = nullptr);

    // Header parts in the panel's look: a white icon, and white bold text.
    static QLabel* headerIcon(IconStyle style, char16_t icon, QWidget* parent);
    static QLabel* headerText(const QString& text, QWidget* parent);

    // Puts `widget` at the right end of the header row.
    void addHeaderEnd(QWidget* widget);

    QLabel* icon() const { return _icon; }
    QLabel* label() const { return _label; }
    QWidget* rule() const { return _rule; }
    DynamicColumnLayout* columns() const { return _columns; }

private:
    QBoxLayout* _header;
    QLabel* _icon;
    QLabel* _label;
    QWidget* _rule;
    DynamicColumnLayout* _columns;
};
