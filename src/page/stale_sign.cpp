#include "page/stale_sign.h"

#include "page/order_panel.h"
#include "widget/scaled.h"

#include <QHBoxLayout>
#include <QLabel>

StaleSign::StaleSign(qreal scale, QWidget* parent)
    : QWidget(parent),
      _icon(OrderPanel::headerIcon(IconStyle::outlined, cloudOffIcon, scale, this)),
      _time(OrderPanel::headerText(QStringLiteral("--:--"), scale, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaled(OrderPanel::headerSpacing / 2, scale));
    row->addWidget(_icon, 0, Qt::AlignTop);
    row->addWidget(_time, 0, Qt::AlignTop);
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void StaleSign::showSince(const QDateTime& lastAnswer)
{
    _time->setText(lastAnswer.isValid() ? lastAnswer.toLocalTime().toString(QStringLiteral("HH:mm"))
                                        : QStringLiteral("--:--"));
    show();
}
