#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

// What the server does with one request.
struct CannedReply {
    QByteArray raw;        // bytes written back, then the connection is closed (see keepOpen)
    int delayMs = 0;       // wait this long before answering
    bool hang = false;     // accept, read, and answer only if answerHung() says so
    bool keepOpen = false; // leave the connection open after `raw`, for sendToOpen()
};

// Builds a whole HTTP/1.1 response; `contentType` empty leaves the header out.
QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& contentType = "text/plain",
                        const QList<QByteArray>& extraHeaders = {});

// A real HTTP server on 127.0.0.1, on a free port, that answers each request from a handler.
class ScriptedHttpServer : public QObject {
public:
    using Handler = std::function<CannedReply(const QByteArray& path)>;

    explicit ScriptedHttpServer(Handler handler, quint16 port = 0);

    bool listen(quint16 port = 0);
    void close();
    // Writes to every connection left open after a `keepOpen` answer, as a streaming answer
    // goes on; hung requests get nothing.
    void sendToOpen(const QByteArray& bytes);
    // Ends every connection but goes on listening.
    void dropConnections();
    void setHandler(Handler handler) { _handler = std::move(handler); }
    // Requests left hanging, in the order they came, and a way to answer one of them late,
    // after others: `raw` is written, then the connection is closed.
    int hungCount() const { return int(_hung.size()); }
    QByteArray hungPath(int index) const { return _hung.at(index).path; }
    void answerHung(int index, const QByteArray& raw);

    quint16 port() const { return _port; }
    QUrl url(const QString& path = QStringLiteral("/api/v1/queue")) const;
    int requestCount() const { return _requestHeads.size(); }
    const QList<QByteArray>& requestHeads() const { return _requestHeads; }
    // Connections accepted and not yet closed by either side.
    int openConnections() const;
    // Streaming answers under way, that sendToOpen() reaches.
    int openStreams() const;

private:
    void accept();
    void answer(QTcpSocket* socket, const QByteArray& head);

    Handler _handler;
    QTcpServer _server;
    quint16 _port = 0;
    QList<QByteArray> _requestHeads;
    QList<QPointer<QTcpSocket>> _sockets;
    QList<QPointer<QTcpSocket>> _streams;
    struct Hung {
        QPointer<QTcpSocket> socket;
        QByteArray path;
    };
    QList<Hung> _hung;
};
