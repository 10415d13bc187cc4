/*
 * Runs QueueStream against a scripted HTTP server and checks which documents it hands over, when
 * it reconnects and what it logs. StreamedBoard ties this together: it redirects Qt's messages
 * into the global logLines, starts a clock and then the stream, and its server handler stamps
 * every request before answering, so that gaps() shows the waits between connections. The rows of
 * the data functions hold raw answers or events, and the matching test replays the same one on
 * every connection. As logLines and the message handler are global, two StreamedBoards must not
 * live at once.
 */
#include "page/queue_stream.h"
#include "scripted_http_server.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Global because Qt takes a plain function as message handler, which has no place for an object to
// write to.
QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logLines << message;
}

// There is no Content-Length, so the body runs until the connection closes; the blank line at the
// end closes the head.
const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                              "Connection: close\r\n\r\n";

// The empty line ends the event. Data with a line break must bring its own "data: " for the next
// line, as the oversized row below does.
QByteArray streamEvent(const QByteArray& data)
{
    return "data: " + data + "\n\n";
}

const QByteArray firstDocument = R"({"wait": [12, 15], "done": ["9"]})";
// The document mixes numbers and strings, but the lists hold text for both: 12 becomes "12".
const queue::QueueLists firstLists{{"12", "15"}, {"9"}, {}};

CannedReply openStream(const QByteArray& start = streamEvent(firstDocument))
{
    return {.raw = streamHead + start, .keepOpen = true};
}

QString joined(const QList<qint64>& times)
{
    QStringList texts;
    for (qint64 time : times)
        texts << QString::number(time);
    return texts.join(' ');
}

// A stream client of a scripted server, with every request's time and every document kept.
struct StreamedBoard {
    ScriptedHttpServer server;
    QElapsedTimer clock;
    QList<qint64> requestTimes;
    QList<queue::QueueLists> documents;
    int failures = 0;
    // Declared last, so destroyed first: its callbacks write to documents and failures, which must
    // outlive it.
    std::unique_ptr<QueueStream> stream;

    explicit StreamedBoard(ScriptedHttpServer::Handler handler, LiveSettings live = {},
                           qint64 maxAnswerBytes = PollSettings{}.maxAnswerBytes)
        : server([this, handler = std::move(handler)](const QByteArray& path) {
              // The clock is constructed after the server, but no request comes before
              // stream->start(), when it is already running.
              requestTimes << clock.elapsed();
              return handler(path);
          })
    {
        // Lines of the previous test must go before the handler is installed, and both come before
        // start() so that nothing the stream logs is missed.
        logLines.clear();
        qInstallMessageHandler(captureLog);
        clock.start();
        PollSettings polling{.queueUrl = server.url(), .maxAnswerBytes = maxAnswerBytes};
        stream = std::make_unique<QueueStream>(
            polling, live, [this](queue::QueueLists lists) { documents << std::move(lists); }, [this] { ++failures; });
        stream->start();
    }

    // Puts Qt's default handler back. This runs before the members are destroyed, so logLines gets
    // nothing that their destruction logs.
    ~StreamedBoard() { qInstallMessageHandler(nullptr); }

    // One gap fewer than requests: times 0, 105 and 310 give 105 and 205.
    QList<qint64> gaps() const
    {
        QList<qint64> gaps;
        for (qsizetype i = 1; i < requestTimes.size(); ++i)
            gaps << requestTimes[i] - requestTimes[i - 1];
        return gaps;
    }
};

}  // namespace

class QueueStreamTest : public QObject {
    Q_OBJECT

private slots:
    void eventsArriveAsTheServiceSendsThem()
    {
        StreamedBoard board([](const QByteArray& path) {
            return path == "/api/v1/queue/events" ? openStream() : CannedReply{httpResponse(404, {})};
        });
        QTRY_COMPARE(board.documents.size(), 1);
        QCOMPARE(board.documents[0], firstLists);
        const QByteArray head = board.server.requestHeads().value(0);
        QVERIFY2(head.startsWith("GET /api/v1/queue/events HTTP/1.1\r\n"), head);
        QVERIFY2(head.contains("\r\nAccept: text/event-stream"), head);

        // An event cut anywhere by the network is whole once its blank line is there.
        board.server.sendToOpen(": keep-alive\r\ndata: {\"wait\": [],");
        QTest::qWait(50);
        QCOMPARE(board.documents.size(), 1);
        // The two data lines join with a line break, which JSON takes as white space, into one
        // document with an empty wait list. Line ends are CRLF here and plain LF in streamEvent,
        // so both forms are covered.
        board.server.sendToOpen("\r\ndata: \"done\": [\"9\", 21]}\r\n\r\n");
        QTRY_COMPARE(board.documents.size(), 2);
        QCOMPARE(board.documents[1], (queue::QueueLists{{}, {"9", "21"}, {}}));
        QCOMPARE(board.server.requestCount(), 1);
        QVERIFY2(logLines.isEmpty(), qPrintable(logLines.join(" | ")));
    }

    void lostStreamIsReopenedWithBackOff_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<qint64>>("gaps");

        // With the settings of the test below, 100 ms doubles to 200 and 400; 800 would exceed
        // longestRetry, so 400 repeats.
        const QList<qint64> doubling{100, 200, 400, 400};
        QTest::newRow("stream ends without an event") << streamHead << doubling;
        // Retry-After asks for a whole second, yet the first gap must stay below 250 ms: the
        // header does not change the waits.
        QTest::newRow("HTTP 503") << httpResponse(503, "busy", "text/plain", {"Retry-After: 1"}) << doubling;
        QTest::newRow("bad event") << streamHead + streamEvent("[1, 2]") << doubling;
        // Back to the first delay after every usable queue.
        QTest::newRow("stream ends after a usable event") << streamHead + streamEvent(firstDocument)
                                                          << QList<qint64>{100, 100, 100, 100};
    }

    void lostStreamIsReopenedWithBackOff()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<qint64>, gaps);
        StreamedBoard board([&](const QByteArray&) { return CannedReply{answer}; },
                            {.firstRetry = 100ms, .longestRetry = 400ms});
        // Four gaps need five requests. The longest row waits 100 + 200 + 400 + 400 = 1100 ms in
        // all, well within the limit.
        QTRY_VERIFY_WITH_TIMEOUT(board.requestTimes.size() > gaps.size(), 5000);
        const QList<qint64> seen = board.gaps().first(gaps.size());
        // The 150 ms leave room for connecting and scheduling. A 200 ms wait may show as 200 to
        // 349, which cannot pass for the next step of 400.
        for (qsizetype i = 0; i < gaps.size(); ++i)
            QVERIFY2(seen[i] >= gaps[i] && seen[i] < gaps[i] + 150, qPrintable(joined(seen)));
        // None is open during a wait; two would mean that a lost connection was kept beside its
        // successor.
        QVERIFY(board.server.openConnections() <= 1);
        // More lines than gaps are fine, since the latest connection may be lost by now too.
        QVERIFY(logLines.size() >= gaps.size());
        for (const QString& line : std::as_const(logLines))
            QVERIFY2(line.startsWith("live stream lost: ") || line.startsWith("live update ignored: "),
                     qPrintable(line));
        // Each counts against the stale sign.
        QCOMPARE(board.failures, logLines.size());
    }

    void serviceWithoutAStreamIsAskedAgainRarely_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("404") << httpResponse(404, R"({"error": "not found"})", "application/json");
        QTest::newRow("the queue document instead") << httpResponse(200, firstDocument);
    }

    void serviceWithoutAStreamIsAskedAgainRarely()
    {
        QFETCH(QByteArray, answer);
        StreamedBoard board([&](const QByteArray&) { return CannedReply{answer}; },
                            {.firstRetry = 50ms, .retryWithoutStream = 700ms});
        // Ordinary back-off from 50 ms would have asked again at about 50, 150 and 350 ms, so a
        // single request shows that the longer wait applies.
        QTest::qWait(400);
        QCOMPARE(board.requestTimes.size(), 1);
        QCOMPARE(logLines.size(), 1);
        QVERIFY2(logLines[0].startsWith("live updates unavailable: ") && logLines[0].contains("polling only"),
                 qPrintable(logLines[0]));
        QTRY_COMPARE(board.requestTimes.size(), 2);
        QVERIFY(board.gaps()[0] >= 700);
        QVERIFY(board.documents.isEmpty());
        // The polls may be doing well: no sign of an old queue.
        QCOMPARE(board.failures, 0);
    }

    void silentStreamIsReopened_data()
    {
        QTest::addColumn<int>("commentEveryMs");  // 0: nothing at all
        QTest::addColumn<bool>("reopened");
        QTest::newRow("silent") << 0 << true;
        QTest::newRow("only comments") << 100 << false;
    }

    void silentStreamIsReopened()
    {
        QFETCH(int, commentEveryMs);
        QFETCH(bool, reopened);
        StreamedBoard board([](const QByteArray&) { return openStream(""); },
                            {.firstRetry = 50ms, .silenceLimit = 300ms});
        // Declared after the board, so the timer is gone before the server its callback uses.
        QTimer comments;
        QObject::connect(&comments, &QTimer::timeout, [&] { board.server.sendToOpen(":\n"); });
        if (commentEveryMs)
            comments.start(commentEveryMs);
        // Long enough for a reopening at about 350 ms: 300 of silence, then the first retry of 50.
        QTest::qWait(700);
        if (reopened) {
            QVERIFY(board.requestTimes.size() >= 2);
            QVERIFY(board.gaps()[0] >= 300);
            QCOMPARE(logLines.value(0), "live stream lost: no line for 0.3 s; next try in 0.05 s");
            // The check may fall into a wait between two connections, so it is retried until
            // exactly one is open.
            QTRY_COMPARE(board.server.openConnections(), 1);
        } else {
            QCOMPARE(board.requestTimes.size(), 1);
            QVERIFY(logLines.isEmpty());
        }
    }

    void badEventChangesNothingAndReopens_data()
    {
        QTest::addColumn<QByteArray>("badEvent");
        QTest::addColumn<QString>("why");

        // Must equal the cap that the test below passes to StreamedBoard, and the 2000 in the
        // expected message.
        constexpr int cap = 2000;
        // Each data line has just over 1000 bytes and would fit; joined they exceed 2000, so the
        // cap must count the whole event.
        QTest::newRow("larger than the answer cap")
            << streamEvent("{\"wait\": [\"" + QByteArray(cap / 2, '7') + "\",\ndata: \"" + QByteArray(cap / 2, '8')
                           + "\"], \"done\": []}")
            << "larger than 2000 bytes";
        // A comment of 2102 bytes without a line end: the limit has to act before the line is
        // complete, and on lines that carry no data.
        QTest::newRow("a line that never ends") << ": " + QByteArray(cap + 100, 'x') << "a line longer than";
        QTest::newRow("nested too deep")
            << streamEvent("{\"wait\": [" + QByteArray(70, '[') + QByteArray(70, ']') + "], \"done\": []}") << "";
        QTest::newRow("not JSON") << streamEvent("<html>busy</html>") << "";
        QTest::newRow("only wait") << streamEvent(R"({"wait": [1]})") << "";
    }

    void badEventChangesNothingAndReopens()
    {
        QFETCH(QByteArray, badEvent);
        QFETCH(QString, why);
        // The usable event comes first on each connection, so it is delivered before the bad one
        // ends the stream, and again after reopening. Two equal documents therefore show that
        // nothing of the bad event got through.
        StreamedBoard board([&](const QByteArray&) { return openStream(streamEvent(firstDocument) + badEvent); },
                            {.firstRetry = 200ms}, 2000);
        QTRY_COMPARE(board.requestTimes.size(), 2);
        QTRY_COMPARE(board.documents.size(), 2);
        QCOMPARE(board.documents, (QList<queue::QueueLists>{firstLists, firstLists}));
        QVERIFY(board.gaps()[0] >= 200);
        const QString first = logLines.value(0);
        // The reason must stay on one log line even though an event may contain line breaks.
        QVERIFY2(first.startsWith("live update ignored: ") && first.contains(why) && !first.contains('\n'),
                 qPrintable(first));
    }
};

QTEST_MAIN(QueueStreamTest)
#include "queue_stream_test.moc"
