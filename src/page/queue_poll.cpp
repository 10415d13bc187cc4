#include "page/queue_poll.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <variant>

namespace {

constexpr char tooLargeProperty[] = "tooLarge";

std::optional<queue::QueueLists> decodeAnswer(QNetworkReply& reply, qint64 maxAnswerBytes)
{
    // Checked first: an answer cut off for its size ends as a plain abort.
    if (reply.property(tooLargeProperty).toBool() || reply.bytesAvailable() > maxAnswerBytes) {
        qWarning().noquote().nospace() << "queue answer ignored: larger than " << maxAnswerBytes << " bytes";
        return std::nullopt;
    }
    if (reply.error() != QNetworkReply::NoError)
        return std::nullopt;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return std::nullopt;
    const QByteArray body = reply.readAll();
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
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, limit = settings.maxAnswerBytes](qint64 received, qint64 total) {
                         if (received > limit || total > limit) {
                             reply->setProperty(tooLargeProperty, true);
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, limit = settings.maxAnswerBytes, onAnswer = std::move(onAnswer)] {
        reply->deleteLater();
        onAnswer(decodeAnswer(*reply, limit));
    });
}
