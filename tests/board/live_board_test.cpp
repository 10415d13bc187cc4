/*
 * Runs a whole page against a scripted server that offers both an event stream and a plain queue
 * document. The two documents differ, so the lists on the page tell which source was applied last.
 * With live on, the streamed lists must show first and a later poll must replace them; with it
 * off, the stream must not be asked for.
 */
#include "fake_window_shell.h"
#include "page/main_page.h"
#include "scripted_http_server.h"

#include <QTest>

namespace {

QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform's own complaints are not the board's.
    if (!message.startsWith("This plugin does not support"))
        logLines << message;
}

// Holds both bare numbers and a quoted one; the page must give all of them as strings.
const QByteArray streamedDocument = R"({"wait": [12, 15], "done": ["9"]})";
const QByteArray polledDocument = R"({"wait": [], "done": []})";

// The space after the path keeps "/api/v1/queue" from also counting requests for
// "/api/v1/queue/events".
int requestsFor(const ScriptedHttpServer& server, const QByteArray& path)
{
    return int(std::count_if(server.requestHeads().begin(), server.requestHeads().end(),
                             [&](const QByteArray& head) { return head.startsWith("GET " + path + " "); }));
}

}  // namespace

// The board's own exchange with and without --live.
class LiveBoardTest : public QObject {
    Q_OBJECT

private slots:
    void streamIsFollowedOnlyWithLive_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("without --live") << false;
        QTest::newRow("with --live") << true;
    }

    void streamIsFollowedOnlyWithLive()
    {
        QFETCH(bool, live);
        ScriptedHttpServer server([](const QByteArray& path) -> CannedReply {
            // The line starting with a colon is a comment in an event stream and must not count as
            // an update; the blank line after the data ends the event.
            if (path == "/api/v1/queue/events")
                return {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n: hello\n\ndata: "
                               + streamedDocument + "\n\n",
                        .keepOpen = true};
            return {httpResponse(200, polledDocument)};
        });
        logLines.clear();
        qInstallMessageHandler(captureLog);
        FakeWindowShell shell;
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = 700ms}, .live = live});

        if (live) {
            // The 500 ms limit is shorter than the 700 ms period, so the lists must come before
            // the next periodic poll empties them.
            QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), (QStringList{"12", "15"}), 500);
            QCOMPARE(page.closedOrders(), QStringList{"9"});
            const qsizetype update = logLines.indexOf("live update");
            QCOMPARE(logLines.mid(update, 3), (QStringList{"live update", "_openedOrders: 2", "_closedOrders: 1"}));
        }
        // The poll goes on beside the stream, unchanged.
        QTRY_VERIFY(requestsFor(server, "/api/v1/queue") >= 2 && page.openedOrders().isEmpty());
        QCOMPARE(requestsFor(server, "/api/v1/queue/events"), live ? 1 : 0);
        // No request may go anywhere but to these two paths.
        QCOMPARE(server.requestCount(), requestsFor(server, "/api/v1/queue") + (live ? 1 : 0));
        qInstallMessageHandler(nullptr);
    }
};

QTEST_MAIN(LiveBoardTest)
#include "live_board_test.moc"
