/*
 * Serves one request per connection, driven by the event loop of the thread it lives in. accept()
 * gathers bytes until the request head is complete, and answer() records the head and asks the
 * handler for a reply by path. The connection is then parked as hung, or written to after the
 * delay and either closed or kept for streaming. Sockets delete themselves once disconnected, so
 * the lists hold guarded pointers that turn null.
 */
#include "scripted_http_server.h"

#include <QTimer>

#include <algorithm>

namespace {

bool isConnected(const QPointer<QTcpSocket>& socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

int connectedCount(const QList<QPointer<QTcpSocket>>& sockets)
{
    return int(std::count_if(sockets.begin(), sockets.end(), isConnected));
}

}  // namespace

QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& contentType,
                        const QList<QByteArray>& extraHeaders)
{
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    for (const QByteArray& header : extraHeaders)
        raw += header + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return raw;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, quint16 port) : _handler(std::move(handler))
{
    connect(&_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    listen(port);
}

bool ScriptedHttpServer::listen(quint16 port)
{
    if (!_server.listen(QHostAddress::LocalHost, port))
        return false;
    // Port 0 lets the system choose, so the real number is read back here.
    _port = _server.serverPort();
    return true;
}

void ScriptedHttpServer::close()
{
    _server.close();
    dropConnections();
}

void ScriptedHttpServer::dropConnections()
{
    for (const auto& socket : std::as_const(_sockets))
        if (socket)
            socket->abort();
}

void ScriptedHttpServer::sendToOpen(const QByteArray& bytes)
{
    for (const auto& socket : std::as_const(_streams))
        if (isConnected(socket))
            socket->write(bytes);
}

// The index must be below hungCount(). Entries are never removed, so an index stays valid after
// others are answered.
void ScriptedHttpServer::answerHung(int index, const QByteArray& raw)
{
    const QPointer<QTcpSocket>& socket = _hung.at(index).socket;
    if (!isConnected(socket))
        return;  // the client gave up on it
    socket->write(raw);
    // Closes only after the pending bytes are written, unlike abort().
    socket->disconnectFromHost();
}

QUrl ScriptedHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
}

int ScriptedHttpServer::openConnections() const
{
    return connectedCount(_sockets);
}

int ScriptedHttpServer::openStreams() const
{
    return connectedCount(_streams);
}

void ScriptedHttpServer::accept()
{
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        _sockets.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });
        _sockets.append(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A head may arrive in pieces, so each connection's handler keeps its own `head` between
        // calls.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head = QByteArray()]() mutable {
            head += socket->readAll();
            if (!head.contains("\r\n\r\n"))
                return;
            // Later bytes, such as the rest of a body, start no second answer.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            answer(socket, head.left(head.indexOf("\r\n\r\n")));
        });
    }
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const QByteArray& head)
{
    _requestHeads.append(head);
    // "GET /a HTTP/1.1" gives "/a"; a head without a space gives an empty path.
    const QByteArray path = head.split(' ').value(1);
    const CannedReply reply = _handler(path);
    if (reply.hang) {
        _hung.append({socket, path});
        return;
    }
    // With the socket as context, the delayed answer is dropped if the socket is deleted first.
    QTimer::singleShot(reply.delayMs, socket, [this, socket, raw = reply.raw, keepOpen = reply.keepOpen] {
        socket->write(raw);
        if (keepOpen) {
            _streams.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });
            _streams.append(socket);
        } else {
            socket->disconnectFromHost();
        }
    });
}
