#include "page/stale_sign.h"

#include "page/order_panel.h"

#include <QHBoxLayout>
#include <QLabel>

StaleSign::StaleSign(QWidget* parent)
    : QWidget(parent),
      _icon(OrderPanel::headerIcon(IconStyle::outlined, cloudOffIcon, this)),
      _time(OrderPanel::headerText(QStringLiteral("--:--"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(OrderPanel::headerSpacing / 2);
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
