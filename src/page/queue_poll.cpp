/*
 * Asks the queue service once for the queue and turns whatever comes back into a PollOutcome.
 * requestQueue sends the GET and hangs a deadline, a size limit and a growing body on the reply.
 * Whichever way the exchange ends, the reply's finished signal leads to outcomeOf, which judges
 * size, status and length before it decodes. The request builder and the masked error text have no
 * state and serve the live stream too.
 */
#include "page/queue_poll.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <variant>

namespace {

// Marks put on a reply just before it is aborted. abort() leaves the same cancel error whatever
// the cause, so without them the reason would be lost.
constexpr char tooLargeProperty[] = "tooLarge";
constexpr char timedOutProperty[] = "timedOut";
constexpr QLatin1StringView ignoredPrefix("queue answer ignored: ");
constexpr QLatin1StringView closedEarly("connection closed before a whole answer");

QString secondsText(std::chrono::milliseconds time)
{
    // Whole seconds go through integer division: 30000 ms gives "30", 1500 ms gives "1.5".
    return time.count() % 1000 == 0 ? QString::number(time.count() / 1000) : QString::number(double(time.count()) / 1000);
}

// Text the server chose, cut to fit one log line.
QString logSafe(const QString& text)
{
    QString line = text.left(80);
    // Line breaks become spaces here, so the server's text cannot start a log line of its own;
    // trimming comes last to drop those at the ends.
    std::replace_if(line.begin(), line.end(), [](QChar c) { return c.category() == QChar::Other_Control; }, u' ');
    return line.trimmed();
}

QString unreachableReason(const QNetworkReply& reply, std::chrono::milliseconds deadline)
{
    // Must come before the switch: a reply ended by the deadline carries only the cancel error,
    // which has no case there.
    if (reply.property(timedOutProperty).toBool())
        return QStringLiteral("no answer within %1 s").arg(secondsText(deadline));
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError: return closedEarly;
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError: return QStringLiteral("connection timed out");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("too many redirects");
    case QNetworkReply::InsecureRedirectError: return QStringLiteral("redirect to a less safe address refused");
    case QNetworkReply::ProtocolFailure: return QStringLiteral("the answer is not valid HTTP");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("no network");
    default: break;
    }
    // Errors without a case above are told by their status, such as "HTTP 503 Service
    // Unavailable". The phrase may be empty, hence the trim, and is filled in last so that a "%1"
    // inside it stays plain text.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const QString phrase = logSafe(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        return QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(phrase).trimmed();
    }
    return logSafe(networkErrorText(reply));
}

PollOutcome outcomeOf(QNetworkReply& reply, const QByteArray& body, const PollSettings& settings)
{
    // Checked first: an answer cut off for its size ends as a plain abort.
    if (reply.property(tooLargeProperty).toBool() || body.size() > settings.maxAnswerBytes)
        return PollFailure{PollFailure::Kind::badAnswer,
                           QStringLiteral("larger than %1 bytes").arg(settings.maxAnswerBytes)};
    // With no status at all toInt() gives 0, so that counts as unreachable too, as does a 204 that
    // ended without an error.
    if (reply.error() != QNetworkReply::NoError || reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return PollFailure{PollFailure::Kind::unreachable, unreachableReason(reply, settings.answerTimeout)};
    // Qt at times ends without an error a reply whose server closed before the length it
    // promised; what came may still parse, so the length is the only sign.
    if (const QVariant promised = reply.header(QNetworkRequest::ContentLengthHeader);
        promised.isValid() && promised.toLongLong() != body.size())
        return PollFailure{PollFailure::Kind::unreachable, closedEarly};
    auto decoded = queue::decodeQueueAnswer({body.constData(), std::size_t(body.size())},
                                            reply.rawHeader("Content-Type").toStdString());
    if (auto* error = std::get_if<queue::DecodeError>(&decoded)) {
        QString reason = QString::fromStdString(error->message);
        // logLine() puts this prefix in front of a bad answer's reason, so one left here would
        // show twice.
        if (reason.startsWith(ignoredPrefix))
            reason.remove(0, ignoredPrefix.size());
        return PollFailure{PollFailure::Kind::badAnswer, reason};
    }
    return std::get<queue::QueueLists>(std::move(decoded));
}

}  // namespace

QString networkErrorText(const QNetworkReply& reply)
{
    QString text = reply.errorString();
    // A redirect can make the reply's address differ from the request's, and the text may hold a
    // password decoded or percent-encoded, so up to four forms are masked. An empty one must be
    // skipped: replacing an empty string would put stars around every character.
    for (const QUrl& url : {reply.request().url(), reply.url()}) {
        for (const QString& password : {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)}) {
            if (!password.isEmpty())
                text.replace(password, QStringLiteral("****"));
        }
    }
    return text;
}

QString PollFailure::logLine() const
{
    return (kind == Kind::unreachable ? QStringLiteral("queue service unreachable: ") : QString(ignoredPrefix)) + reason;
}

QNetworkRequest queueRequest(const PollSettings& settings)
{
    QNetworkRequest request(settings.queueUrl);
    // A redirect may go from http to https, but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 3);
    // Tells the service that the board itself reads, not some other program on this machine.
    request.setRawHeader(boardHeader, "queue");
    return request;
}

void requestQueue(QNetworkAccessManager& client, const PollSettings& settings, QObject* context,
                  std::function<void(PollOutcome)> onOutcome)
{
    QNetworkReply* reply = client.get(queueRequest(settings));

    // Timers and handlers live with the reply, so nothing outlasts it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // The mark must be set before abort(), which emits finished, and the handler of that signal
    // reads it.
    QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    deadline->start(settings.answerTimeout);

    // The body is taken in as it arrives and Qt's network thread reads only a little ahead of
    // that, so an oversized answer is cut off at the limit rather than taken in whole first.
    const qint64 limit = settings.maxAnswerBytes;
    reply->setReadBufferSize(qint64{64} * 1024);
    // Shared because the readyRead and finished handlers both append to it and must see the same
    // bytes.
    auto body = std::make_shared<QByteArray>();
    auto refuseIfTooLarge = [reply, limit](qint64 size) {
        // A body of exactly the limit passes, as in outcomeOf. The mark also keeps a reply already
        // refused from being aborted again.
        if (size > limit && !reply->property(tooLargeProperty).toBool()) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseIfTooLarge] {
        // Refuses by the promised length before the body is read. Without that header the value is
        // 0, which passes, and the count in readyRead takes over.
        refuseIfTooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuseIfTooLarge] {
        body->append(reply->readAll());
        refuseIfTooLarge(body->size());
    });
    // Tied to `context`: once that is destroyed, Qt drops the connection and onOutcome is not
    // called. The settings are captured as a copy, since the caller's may be gone by then.
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, body, settings, onOutcome = std::move(onOutcome)] {
        // The reply is still emitting this signal, so it may only be deleted later, from the event
        // loop; until then it can be read below.
        reply->deleteLater();
        if (reply->isOpen())  // an aborted reply is closed
            body->append(reply->readAll());
        // Bytes added just above did not pass refuseIfTooLarge, which is why outcomeOf compares
        // the size once more.
        onOutcome(outcomeOf(*reply, *body, settings));
    });
}
