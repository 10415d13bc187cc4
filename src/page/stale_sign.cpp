/*
 * Builds a hidden row of icon and time from the order panel's header helpers, then fills in the
 * time whenever it is shown. The constructor and setScale() must size the icon, text and gap
 * alike, or the sign would change looks at its first rescale.
 */
#include "page/stale_sign.h"

#include "page/order_panel.h"
#include "widget/scaled.h"

#include <QHBoxLayout>
#include <QLabel>

StaleSign::StaleSign(qreal scale, QWidget* parent)
    : QWidget(parent),
      _row(new QHBoxLayout(this)),
      _icon(OrderPanel::headerIcon(IconStyle::outlined, cloudOffIcon, scale, this)),
      _time(OrderPanel::headerText(QStringLiteral("--:--"), scale, this))
{
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(scaled(OrderPanel::headerSpacing / 2, scale));
    _row->addWidget(_icon, 0, Qt::AlignTop);
    _row->addWidget(_time, 0, Qt::AlignTop);
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void StaleSign::setScale(qreal scale)
{
    OrderPanel::sizeHeaderIcon(_icon, IconStyle::outlined, cloudOffIcon, scale);
    OrderPanel::sizeHeaderText(_time, scale);
    _row->setSpacing(scaled(OrderPanel::headerSpacing / 2, scale));
    // Has the parent's layout ask for the new size, also while the sign is hidden, because its
    // place is kept then too.
    updateGeometry();
}

void StaleSign::showSince(const QDateTime& lastAnswer)
{
    _time->setText(lastAnswer.isValid() ? lastAnswer.toLocalTime().toString(QStringLiteral("HH:mm"))
                                        : QStringLiteral("--:--"));
    show();
}
