#pragma once

#include "page/poll_settings.h"
#include "queue/queue_document.h"

#include <QNetworkRequest>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

// The GET the board sends: standard headers only, at most 5 redirects, idle connections
// dropped after 3 s.
QNetworkRequest queueRequest(const PollSettings& settings);

// One exchange with the queue service; returns at once. `onAnswer` runs once, in `context`,
// with both lists of a status-200 answer that decoded cleanly, or with nothing: a failed
// exchange, another 2xx status, or a bad document (which logs one line saying why).
void requestQueue(QNetworkAccessManager& client, const PollSettings& settings, QObject* context,
                  std::function<void(std::optional<queue::QueueLists>)> onAnswer);
