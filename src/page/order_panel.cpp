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

}  // namespace

QLabel* OrderPanel::headerIcon(IconStyle style, char16_t icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(iconPixelSize, iconPixelSize);
    label->setAlignment(Qt::AlignCenter);
    if (const auto font = iconFont(style, iconPixelSize, icon)) {
        label->setFont(*font);
        label->setText(QString(QChar(icon)));
    }
    return label;
}

QLabel* OrderPanel::headerText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The operator's label is shown as it is written, never as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(labelPixelSize);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

void OrderPanel::addHeaderEnd(QWidget* widget)
{
    _header->addWidget(widget, 0, Qt::AlignTop);
}

OrderPanel::OrderPanel(const PanelLook& look, const QStringList& orders, QWidget* parent)
    : QWidget(parent),
      _header(new QHBoxLayout),
      _icon(headerIcon(look.iconStyle, look.icon, this)),
      _label(headerText(look.label, this)),
      _rule(new QWidget(this)),
      _columns(new DynamicColumnLayout(orders, itemHeight, this))
{
    fill(this, look.colour);
    fill(_rule, Qt::white);
    _rule->setFixedHeight(1);
    // Equal halves whatever the panels hold.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    _header->setSpacing(headerSpacing);
    _header->addWidget(_icon, 0, Qt::AlignTop);
    _header->addWidget(_label, 0, Qt::AlignTop);
    _header->addStretch();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(innerSpace, innerSpace, innerSpace, innerSpace);
    stack->setSpacing(stackSpacing);
    stack->addLayout(_header);
    stack->addWidget(_rule);
    stack->addWidget(_columns, 1);
}
