/*
 * Holds one long GET open and hands on each queue document that arrives in it. open() starts a
 * connection with a fresh parser, readArrived() and finished() feed it, and take() acts on what
 * the parser gives back. Apart from destruction, a connection ends through drop(), which starts
 * the retry timer that leads back to open(). So once started, the object either has a reply or
 * waits for its next try.
 */
#include "page/queue_stream.h"

#include "page/queue_poll.h"
#include "queue/media_type.h"

#include <QDebug>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>

namespace {

// Small, so a huge event is read, and refused, a little at a time.
constexpr qint64 readBufferBytes = qint64{16} * 1024;

QString inSeconds(std::chrono::milliseconds delay)
{
    return QString::number(double(delay.count()) / 1000.0) + QStringLiteral(" s");
}

QString lost(const QString& why)
{
    return QStringLiteral("live stream lost: ") + why;
}

QUrl eventsUrl(QUrl queueUrl)
{
    // "/api/v1/queue" becomes "/api/v1/queue/events". The URL came by value, so the caller's stays
    // as it was.
    queueUrl.setPath(queueUrl.path() + QStringLiteral("/events"));
    return queueUrl;
}

}  // namespace

QueueStream::QueueStream(PollSettings polling, LiveSettings live, OnDocument onDocument, OnFailure onFailure,
                         QObject* parent)
    : QObject(parent), _polling(std::move(polling)), _live(live), _onDocument(std::move(onDocument)),
      _onFailure(std::move(onFailure)), _nextRetry(live.firstRetry)
{
    // Only this object's copy changes; from here on queueRequest(_polling) asks for the stream.
    _polling.queueUrl = eventsUrl(_polling.queueUrl);
    // The service is on this machine: no proxy may stand in between.
    _client.setProxy(QNetworkProxy::NoProxy);
    _silence.setSingleShot(true);
    _silence.setInterval(_live.silenceLimit);
    connect(&_silence, &QTimer::timeout, this,
            [this] { dropAndBackOff(lost(QStringLiteral("no line for ") + inSeconds(_live.silenceLimit))); });
    _retry.setSingleShot(true);
    _retry.setTimerType(Qt::PreciseTimer);
    connect(&_retry, &QTimer::timeout, this, &QueueStream::open);
}

QueueStream::~QueueStream()
{
    if (_reply) {
        // abort() emits finished, which must not reach an object that is being destroyed.
        _reply->disconnect(this);
        _reply->abort();
    }
}

void QueueStream::start()
{
    open();
}

void QueueStream::open()
{
    QNetworkRequest request = queueRequest(_polling);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    // Replaces the value "queue" that queueRequest() set.
    if (_live.followsSettings)
        request.setRawHeader(boardHeader, "queue, settings");
    _reply = _client.get(request);
    _reply->setReadBufferSize(readBufferBytes);
    // A new parser for each connection, so that half an event from a lost one is not joined to the
    // next.
    _parser.emplace(std::size_t(_polling.maxAnswerBytes));
    _headChecked = false;
    connect(_reply, &QNetworkReply::readyRead, this, &QueueStream::readArrived);
    connect(_reply, &QNetworkReply::finished, this, &QueueStream::finished);
    // Runs from the request on, so a service that never answers is dropped as well.
    _silence.start();
}

bool QueueStream::isStream()
{
    // The head is judged once per connection. On false, drop() has already run and _reply is null,
    // so callers must return at once. A 404 or a wrong type waits retryWithoutStream and leaves
    // _nextRetry alone; any other bad status counts as a failure and backs off.
    if (_headChecked)
        return true;
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray type = _reply->rawHeader("Content-Type");
    const QString where = _polling.queueUrl.toDisplayString(QUrl::RemoveUserInfo);
    if (status == 404) {
        drop(QStringLiteral("live updates unavailable: HTTP 404 at %1; polling only").arg(where),
             _live.retryWithoutStream);
        return false;
    }
    if (status == 200 && !queue::isEventStreamMediaType({type.constData(), std::size_t(type.size())})) {
        drop(QStringLiteral("live updates unavailable: %1 is not an event stream; polling only").arg(where),
             _live.retryWithoutStream);
        return false;
    }
    if (status != 200) {
        // Status 0 means no HTTP answer came, so Qt's error text has to tell why.
        dropAndBackOff(lost(status ? QStringLiteral("HTTP %1").arg(status) : networkErrorText(*_reply)));
        return false;
    }
    _headChecked = true;
    return true;
}

void QueueStream::readArrived()
{
    // Read even when the status is an error: unread bytes would fill the small buffer and hold
    // back the end of the answer.
    const QByteArray bytes = _reply->readAll();
    // Qt reports an error status itself once the answer is over; ending it here would clash.
    if (_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !isStream())
        return;
    take(_parser->feed({bytes.constData(), std::size_t(bytes.size())}));
}

void QueueStream::take(const queue::EventStreamParser::Fed& fed)
{
    // A line is enough to restart the wait, even if no event came with it.
    if (fed.sawLine)
        _silence.start();
    for (const std::string& data : fed.events) {
        auto decoded = queue::decodeQueueAnswer(data, {});
        if (auto* error = std::get_if<queue::DecodeError>(&decoded)) {
            QString why = QString::fromStdString(error->message);
            why.replace(QStringLiteral("queue answer ignored: "), QStringLiteral("live update ignored: "));
            // Events after the bad one in the same batch are given up with the stream.
            dropAndBackOff(why);
            return;
        }
        // Only a usable document resets the wait, not a mere connection, so a service that accepts
        // and then hangs up is still tried less and less often.
        _nextRetry = _live.firstRetry;
        _onDocument(std::get<queue::QueueLists>(std::move(decoded)));
    }
    // Looked at last, so that whole events that came before the refusal are still delivered.
    if (!fed.refusal.empty())
        dropAndBackOff(QString::fromStdString(fed.refusal));
}

void QueueStream::finished()
{
    // An answer without a body comes here without a readyRead first.
    if (!isStream())
        return;
    const QByteArray rest = _reply->readAll();
    take(_parser->feed({rest.constData(), std::size_t(rest.size())}));
    // take() may have dropped the stream already; a second drop would double the wait twice for
    // one failure.
    if (_reply)
        dropAndBackOff(lost(_reply->error() == QNetworkReply::NoError ? QStringLiteral("the stream ended")
                                                                       : networkErrorText(*_reply)));
}

// A service without a stream is no failure: its polls may be doing well.
void QueueStream::dropAndBackOff(const QString& why)
{
    // The delay is taken before doubling: with a first retry of 1 s and a longest of 30 s, the
    // waits are 1, 2, 4, 8, 16, 30 and then 30 s again.
    const auto delay = _nextRetry;
    _nextRetry = std::min(_nextRetry * 2, _live.longestRetry);
    drop(why, delay);
    if (_onFailure)
        _onFailure();
}

void QueueStream::drop(const QString& why, std::chrono::milliseconds retryIn)
{
    qWarning().noquote() << why + QStringLiteral("; next try in ") + inSeconds(retryIn);
    _silence.stop();
    _parser.reset();
    if (QNetworkReply* reply = _reply) {
        // Cleared and disconnected before abort(), whose finished signal would otherwise come back
        // into finished() and drop again. Deletion waits because this often runs inside one of the
        // reply's own signals.
        _reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    _retry.start(retryIn);
}
