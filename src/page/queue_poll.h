#pragma once

#include "page/poll_settings.h"
#include "queue/queue_document.h"

#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// Why a poll brought no queue the board can show.
struct PollFailure {
    enum class Kind {
        unreachable,  // no answer, or not a status-200 one
        badAnswer,    // a status-200 answer whose document cannot be used
    };
    Kind kind;
    QString reason;  // in an operator's words, one line

    // The log line that says so.
    QString logLine() const;
};

using PollOutcome = std::variant<queue::QueueLists, PollFailure>;

// The header by which the board's requests say who sends them.
inline constexpr char boardHeader[] = "X-Order-Board";

// The GET the board sends: standard headers and the board's own, at most 5 redirects, idle
// connections dropped after 3 s.
QNetworkRequest queueRequest(const PollSettings& settings);

// Qt's own words for a failed exchange, with any password of the address masked: they
// name the address, and they end up in the log.
QString networkErrorText(const QNetworkReply& reply);

// One exchange with the queue service; returns at once. `onOutcome` runs once, in `context`,
// with both lists of a status-200 answer that decoded cleanly, or with why there are none.
void requestQueue(QNetworkAccessManager& client, const PollSettings& settings, QObject* context,
                  std::function<void(PollOutcome)> onOutcome);
