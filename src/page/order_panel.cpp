#include "page/order_panel.h"

#include "widget/dynamic_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

void fill(QWidget* widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* iconLabel(const PanelLook& look, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setFixedSize(OrderPanel::iconPixelSize, OrderPanel::iconPixelSize);
    icon->setAlignment(Qt::AlignCenter);
    if (const auto font = iconFont(look.iconStyle, OrderPanel::iconPixelSize, look.icon)) {
        icon->setFont(*font);
        icon->setText(QString(QChar(look.icon)));
    }
    return icon;
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The operator's label is shown as it is written, never as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(OrderPanel::labelPixelSize);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

}  // namespace

OrderPanel::OrderPanel(const PanelLook& look, const QStringList& orders, QWidget* parent)
    : QWidget(parent),
      _icon(iconLabel(look, this)),
      _label(textLabel(look.label, this)),
      _rule(new QWidget(this)),
      _columns(new DynamicColumnLayout(orders, itemHeight, this))
{
    fill(this, look.colour);
    fill(_rule, Qt::white);
    _rule->setFixedHeight(1);
    // Equal halves whatever the panels hold.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    auto* header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(_icon, 0, Qt::AlignTop);
    header->addWidget(_label, 0, Qt::AlignTop);
    header->addStretch();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(innerSpace, innerSpace, innerSpace, innerSpace);
    stack->setSpacing(stackSpacing);
    stack->addLayout(header);
    stack->addWidget(_rule);
    stack->addWidget(_columns, 1);
}
