#include "page/queue_poll.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>
#include <variant>

namespace {

constexpr char tooLargeProperty[] = "tooLarge";

std::optional<queue::QueueLists> decodeAnswer(QNetworkReply& reply, const QByteArray& body, qint64 maxAnswerBytes)
{
    // Checked first: an answer cut off for its size ends as a plain abort.
    if (reply.property(tooLargeProperty).toBool() || body.size() > maxAnswerBytes) {
        qWarning().noquote().nospace() << "queue answer ignored: larger than " << maxAnswerBytes << " bytes";
        return std::nullopt;
    }
    if (reply.error() != QNetworkReply::NoError)
        return std::nullopt;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return std::nullopt;
    auto decoded = queue::decodeQueueAnswer({body.constData(), std::size_t(body.size())},
                                            reply.rawHeader("Content-Type").toStdString());
    if (auto* error = std::get_if<queue::DecodeError>(&decoded)) {
        qWarning().noquote() << QString::fromStdString(error->message);
        return std::nullopt;
    }
    return std::get<queue::QueueLists>(std::move(decoded));
}

}  // namespace

QNetworkRequest queueRequest(const PollSettings& settings)
{
    QNetworkRequest request(settings.queueUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 3);
    return request;
}

void requestQueue(QNetworkAccessManager& client, const PollSettings& settings, QObject* context,
                  std::function<void(std::optional<queue::QueueLists>)> onAnswer)
{
    QNetworkReply* reply = client.get(queueRequest(settings));

    // Timers and handlers live with the reply, so nothing outlasts it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(settings.answerTimeout);

    // The body is taken in as it arrives and Qt's network thread reads only a little ahead of
    // that, so an oversized answer is cut off at the limit rather than taken in whole first.
    const qint64 limit = settings.maxAnswerBytes;
    reply->setReadBufferSize(qint64{64} * 1024);
    auto body = std::make_shared<QByteArray>();
    auto refuseIfTooLarge = [reply, limit](qint64 size) {
        if (size > limit && !reply->property(tooLargeProperty).toBool()) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseIfTooLarge] {
        refuseIfTooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuseIfTooLarge] {
        body->append(reply->readAll());
        refuseIfTooLarge(body->size());
    });
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, body, limit, onAnswer = std::move(onAnswer)] {
        reply->deleteLater();
        if (reply->isOpen())  // an aborted reply is closed
            body->append(reply->readAll());
        onAnswer(decodeAnswer(*reply, *body, limit));
    });
}
