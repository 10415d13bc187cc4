#pragma once

#include "page/live_settings.h"
#include "page/poll_settings.h"
#include "queue/event_stream.h"
#include "queue/queue_document.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QNetworkReply;

// The queue service's stream of changes at the queue URL followed by "/events". Each event
// carries a whole queue document, decoded like a poll answer, all or nothing; a usable one
// goes to `onDocument`. A stream that fails, ends, falls silent or brings a bad event is
// dropped, told to `onFailure`, and opened again later; a service without one is asked again
// only rarely.
class QueueStream final : public QObject {
public:
    using OnDocument = std::function<void(queue::QueueLists)>;
    using OnFailure = std::function<void()>;

    QueueStream(PollSettings polling, LiveSettings live, OnDocument onDocument, OnFailure onFailure = {},
                QObject* parent = nullptr);
    ~QueueStream() override;

    // Opens the stream at once.
    void start();

private:
    void open();
    void readArrived();
    void finished();
    // Whether the answer's status and type make it a stream; otherwise drops it.
    bool isStream();
    void take(const queue::EventStreamParser::Fed& fed);
    // Logs `why` with when the next try comes, ends the stream and schedules that try.
    void drop(const QString& why, std::chrono::milliseconds retryIn);
    void dropAndBackOff(const QString& why);

    PollSettings _polling;
    LiveSettings _live;
    OnDocument _onDocument;
    OnFailure _onFailure;
    QNetworkAccessManager _client;
    QPointer<QNetworkReply> _reply;
    std::optional<queue::EventStreamParser> _parser;
    bool _headChecked = false;
    QTimer _silence;
    QTimer _retry;
    std::chrono::milliseconds _nextRetry;
};
