#pragma once

#include "network/poll_outcome.h"
#include "page/poll_settings.h"

#include <QNetworkRequest>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// The GET the board sends: standard headers only, at most 5 redirects, idle connections
// dropped after 3 s.
QNetworkRequest queueRequest(const PollSettings& settings);

// Qt's own words for a failed exchange, with any password of the address masked: they
// name the address, and they end up in the log.
QString networkErrorText(const QNetworkReply& reply);

// One exchange with the queue service; returns at once. `onOutcome` runs once, in `context`,
// with both lists of a status-200 answer that decoded cleanly, or with why there are none.
void requestQueue(QNetworkAccessManager& client, const PollSettings& settings, QObject* context,
                  std::function<void(PollOutcome)> onOutcome);
