/*
 * Tests how the board polls its queue service: when it asks, which answers it applies, what it
 * logs and when it shows the stale sign. Most tests build a fixture that wires a page to a
 * scripted server and captures the log, then wait for completed polls by counting log lines. The
 * fixture seeds the page with known orders, so an answer that was refused can be told from one
 * that was applied. The captured log is shared by the whole file, so each test that reads it
 * starts by clearing it.
 */
#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "page/queue_poll.h"
#include "page/stale_sign.h"
#include "scripted_http_server.h"
#include "widget/dynamic_layout.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

namespace {

// Shared by the message handler and the helpers below. It is a global because a Qt message handler
// is a plain function and cannot carry state of its own.
QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform's own complaints are not the board's.
    if (!message.startsWith("This plugin does not support"))
        logLines << message;
}

const QByteArray goodDocument = "{\"wait\": [12, 15], \"done\": [\"9\"]}";

// Holds the request open without an answer. The fixture uses it to delay the first poll, and tests
// use it to play a service that hangs.
const CannedReply hangUp{.raw = {}, .delayMs = 0, .hang = true};

CannedReply answer(const QByteArray& body, const QByteArray& contentType = "text/plain", int status = 200)
{
    return {httpResponse(status, body, contentType)};
}

// The count of closed orders is the last line a poll logs, whether its answer was applied, refused
// or never came. Counting these lines therefore counts finished polls of either outcome.
int completedPolls()
{
    return int(std::count_if(logLines.begin(), logLines.end(),
                             [](const QString& line) { return line.startsWith("_closedOrders: "); }));
}

// The lines of the first poll to finish, leaving out the "fetching..." of later ones.
QStringList firstPollLines()
{
    QStringList lines;
    for (const QString& line : std::as_const(logLines)) {
        // Polls can overlap, so a second one may announce itself before the first has finished.
        // The first announcement is kept because the list is still empty then.
        if (line == "fetching..." && !lines.isEmpty())
            continue;
        lines << line;
        if (line.startsWith("_closedOrders: "))
            break;
    }
    return lines;
}

// Paints of one panel's columns: a repaint request shows up as one.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds 1 for a paint event and 0 for others. Returning false passes the event on, so the
        // watched widget still paints itself.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A shown board polling a scripted server, its log captured. The poll the board sends at
// start is held until the board is shown and its paints are counted, then answered by the
// handler, as are all later ones.
struct PolledBoard {
    // The order of these members matters: the server's callback uses the handler and the flag
    // declared before it, and the page, declared after the server, is destroyed before it.
    FakeWindowShell shell;
    ScriptedHttpServer::Handler handler;
    bool settingUp = true;
    ScriptedHttpServer server{[this](const QByteArray& path) { return settingUp ? hangUp : handler(path); }};
    std::unique_ptr<MainPage> page;
    PaintCounter paintCounter;

    enum class Service { up, down };

    explicit PolledBoard(ScriptedHttpServer::Handler handler, PollSettings settings = {},
                         const QString& path = "/api/v1/queue", Service service = Service::up,
                         std::chrono::milliseconds staleAfter = 30s)
        : handler(std::move(handler))
    {
        // Closed before the page exists, so that even the first poll is refused. The port stays
        // known, and tests listen on it again to bring the service back.
        if (service == Service::down)
            server.close();
        logLines.clear();
        qInstallMessageHandler(captureLog);
        settings.queueUrl = server.url(path);
        // A period of 10 s is taken as not chosen by the test and shortened to 500 ms to keep the
        // runs quick. A test therefore cannot ask for 10 s itself.
        if (settings.period == 10s)
            settings.period = 500ms;
        page = std::make_unique<MainPage>(shell, BoardSettings{.polling = settings, .staleAfter = staleAfter});
        // One opened and two closed orders: a poll that changes nothing logs the counts 1 and 2,
        // which many tests below expect.
        page->showOrders({"old-1"}, {"old-2", "old-3"});
        page->resize(1200, 720);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Lets paints left over from showing the window pass before counting starts, so that the
        // counter sees just those caused by answers.
        QTest::qWait(20);
        page->preparingPanel()->columns()->installEventFilter(&paintCounter);
        settingUp = false;
        for (int i = 0; i < server.hungCount(); ++i) {
            // this-> is needed, because the parameter of the same name hides the member and has
            // already been moved from. Requests whose reply is again a hang are simply left
            // waiting.
            const CannedReply reply = this->handler(server.hungPath(i));
            if (!reply.hang)
                server.answerHung(i, reply.raw);
        }
    }

    // Runs before the members are destroyed, so whatever the page logs while it is torn down no
    // longer reaches the captured lines.
    ~PolledBoard() { qInstallMessageHandler(nullptr); }
};

const QColor green = QColor::fromRgba(0xFF4CAF50);

// Pixels of the ready panel's header, right of its label, that are not the panel's green:
// what the stale sign paints.
int paintedBesideReadyLabel(const MainPage& page)
{
    OrderPanel& panel = *page.readyPanel();
    const QImage image = panel.grab().toImage();
    // QRect::right() is the last column inside the rectangle, so one more is the first column
    // beyond it: a label at x 40 that is 100 wide ends at 139, and counting starts at 140. Using
    // the rule's y as the height stops just above the rule.
    const int left = panel.label()->geometry().right() + 1;
    const QRect header(left, 0, panel.width() - left, panel.rule()->y());
    int painted = 0;
    for (int y = header.top(); y <= header.bottom(); ++y) {
        for (int x = header.left(); x <= header.right(); ++x)
            painted += QColor(image.pixel(x, y)).rgb() != green.rgb();
    }
    return painted;
}

// What the board shows apart from the sign: both lists and the header parts they hang from.
struct BoardLook {
    QImage preparing;
    QImage ready;
    QList<QRect> places;
    bool operator==(const BoardLook&) const = default;
};

BoardLook lookOf(const MainPage& page)
{
    BoardLook look{page.preparingPanel()->columns()->grab().toImage(),
                   page.readyPanel()->columns()->grab().toImage(), {}};
    for (const OrderPanel* panel : {page.preparingPanel(), page.readyPanel()}) {
        // The places are compared along with the pictures, so a sign that pushed a header part or
        // a list aside as it appeared would be noticed.
        look.places << panel->geometry() << panel->icon()->geometry() << panel->label()->geometry()
                    << panel->rule()->geometry() << panel->columns()->geometry();
    }
    return look;
}

}  // namespace

class QueuePollingTest : public QObject {
    Q_OBJECT

private slots:
    void firstRequestAtStartThenOnePerPeriod()
    {
        ScriptedHttpServer server([](const QByteArray&) { return answer(goodDocument); });
        logLines.clear();
        qInstallMessageHandler(captureLog);
        FakeWindowShell shell;
        QElapsedTimer sinceStart;
        sinceStart.start();
        // Builds the page without the fixture, which would hold back the first answer and spoil
        // the timing. The clock is started before the page, so the elapsed times include its
        // construction.
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = 1500ms}});
        // Compared before the event loop has run again, so the first poll must have been started
        // by the constructor and not by a timer.
        QCOMPARE(logLines, QStringList{"fetching..."});
        QTRY_COMPARE(page.closedOrders(), QStringList{"9"});
        // An answer in less than one period must belong to the request sent at start, since the
        // next is not due before 1500 ms.
        QVERIFY2(sinceStart.elapsed() < 1500, qPrintable(QString::number(sinceStart.elapsed())));
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(server.requestHeads().first().startsWith("GET /api/v1/queue HTTP/1.1\r\n"));
        QVERIFY(server.requestHeads().first().contains(
            QStringLiteral("\r\nHost: 127.0.0.1:%1").arg(server.port()).toLatin1()));
        // The service counts only the board's own reads as the board's.
        QVERIFY(server.requestHeads().first().contains("\r\nX-Order-Board: queue\r\n"));

        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 5000);
        // A period later, not at once: the coarse poll timer may fire up to 5% early.
        QVERIFY2(sinceStart.elapsed() >= 1425, qPrintable(QString::number(sinceStart.elapsed())));
        qInstallMessageHandler(nullptr);
    }

    void answerIsAppliedWholeOrNotAtAll_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("wait");  // empty with `applied` false: unchanged
        QTest::addColumn<QStringList>("done");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("diagnosis");  // how the line between "fetching..." and the counts starts

        const QStringList wait{"12", "15"};
        const QStringList done{"9"};
        QTest::newRow("text/plain") << 200 << QByteArray("text/plain; charset=utf-8") << goodDocument << wait
                                    << done << true << QString();
        QTest::newRow("no content type") << 200 << QByteArray() << goodDocument << wait << done << true << QString();
        QTest::newRow("application/json") << 200 << QByteArray("application/json") << goodDocument << wait << done
                                          << true << QString();
        QTest::newRow("JSON type in upper case with charset")
            << 200 << QByteArray("Application/JSON; charset=utf-8") << goodDocument << wait << done << true << QString();
        QTest::newRow("+json subtype") << 200 << QByteArray("application/vnd.queue+json") << goodDocument << wait
                                       << done << true << QString();
        // Numbers keep the text they were written with, so 17.0 stays "17.0" and is not shortened
        // to 17. The number 7 and the string "7" both give "7", and the duplicate is kept. The
        // unknown key x does no harm.
        QTest::newRow("numbers and strings mixed")
            << 200 << QByteArray("text/plain") << QByteArray("{\"wait\": [7, \"7\", 17.0], \"done\": [], \"x\": 1}")
            << QStringList{"7", "7", "17.0"} << QStringList{} << true << QString();
        QTest::newRow("two empty arrays") << 200 << QByteArray("text/plain") << QByteArray("{\"wait\":[],\"done\":[]}")
                                          << QStringList{} << QStringList{} << true << QString();
        // The bad byte becomes U+FFFD and the rest is used. The charset in the header is not
        // followed, as Latin-1 would have given a letter for that byte. Under a JSON content type
        // the same byte makes the whole answer unusable, as a row further down shows.
        QTest::newRow("malformed UTF-8, not labelled JSON")
            << 200 << QByteArray("text/plain; charset=latin1") << QByteArray("{\"wait\": [\"A\xff\"], \"done\": []}")
            << QStringList{QStringLiteral("A\uFFFD")} << QStringList{} << true << QString();

        // Painted as nothing, or as another number: what shows nothing takes no slot.
        QTest::newRow("controls, bidi and zero-width characters")
            << 200 << QByteArray("text/plain")
            << QByteArray("{\"wait\": [\"\\u202e71A\", \"A\\u200b17\", \"\\u200f\\u200e\", \"\\t\\r\", \"A1\\nB2\"], \"done\": []}")
            << QStringList{"71A", "A17", "A1B2"} << QStringList{} << true
            << "queue answer trimmed: 2 entries with nothing to show left out";
        // The entry is cut from 100 to 64 characters, but the answer still counts as applied and
        // the other list is taken over unchanged.
        QTest::newRow("an entry longer than a panel shows")
            << 200 << QByteArray("text/plain") << "{\"wait\": [\"" + QByteArray(100, '7') + "\"], \"done\": [9]}"
            << QStringList{QString(64, u'7')} << QStringList{"9"} << true
            << "queue answer trimmed: 1 entry longer than 64 characters cut";

        // Just status 200 is accepted. These rows carry a good document where they have a body at
        // all, so it must be the status that turns them down.
        QTest::newRow("201") << 201 << QByteArray("text/plain") << goodDocument << QStringList{} << QStringList{}
                             << false << "queue service unreachable: HTTP 201 Scripted";
        QTest::newRow("204") << 204 << QByteArray() << QByteArray() << QStringList{} << QStringList{} << false
                             << "queue service unreachable: HTTP 204 Scripted";
        QTest::newRow("404 with a JSON body") << 404 << QByteArray("application/json") << goodDocument
                                              << QStringList{} << QStringList{} << false
                                              << "queue service unreachable: HTTP 404 Scripted";
        QTest::newRow("500") << 500 << QByteArray("text/plain") << goodDocument << QStringList{} << QStringList{}
                             << false << "queue service unreachable: HTTP 500 Scripted";

        // All of these arrive with status 200 and fail on their content. A document with one good
        // list is refused as a whole, so the 12 in "only wait" must not show up. The version 12.0
        // is refused although an entry such as 17.0 is accepted above.
        for (const auto& [name, contentType, body] : std::initializer_list<std::tuple<const char*, QByteArray, QByteArray>>{
                 {"empty body", "text/plain", ""},
                 {"empty body labelled JSON", "application/json", ""},
                 {"not JSON", "text/plain", "<html>busy</html>"},
                 {"not an object", "text/plain", "[12, 15]"},
                 {"only wait", "text/plain", "{\"wait\": [12]}"},
                 {"done not an array", "text/plain", "{\"wait\": [12], \"done\": \"9\"}"},
                 {"cut short", "text/plain", "{\"wait\": [12], \"done\": ["},
                 {"malformed UTF-8 labelled JSON", "application/json", "{\"wait\": [\"\xff\"], \"done\": []}"},
                 {"a version that is no whole number", "text/plain", "{\"wait\": [12], \"done\": [], \"version\": 12.0}"},
             })
            QTest::newRow(name) << 200 << contentType << body << QStringList{} << QStringList{} << false
                                << "queue answer ignored: ";
    }

    void answerIsAppliedWholeOrNotAtAll()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, wait);
        QFETCH(QStringList, done);
        QFETCH(bool, applied);
        QFETCH(QString, diagnosis);

        PolledBoard board([&](const QByteArray&) { return answer(body, contentType, status); });
        QTRY_VERIFY(completedPolls() >= 1);
        // A refused answer must leave the seeded orders in place, so they replace the empty lists
        // from the row.
        if (!applied) {
            wait = {"old-1"};
            done = {"old-2", "old-3"};
        }
        QCOMPARE(board.page->openedOrders(), wait);
        QCOMPARE(board.page->closedOrders(), done);

        QStringList expected{"fetching..."};
        const QStringList lines = firstPollLines();
        if (!diagnosis.isEmpty()) {
            // A poll with something to report logs four lines: the announcement, the diagnosis and
            // the two counts. Just the start of the diagnosis is fixed by the row, so the actual
            // line is copied into the expected ones and the rest is compared exactly.
            QVERIFY2(lines.size() == 4 && lines[1].startsWith(diagnosis) && !lines[1].contains('\n'),
                     qPrintable(lines.join(" | ")));
            expected << lines[1];
        }
        expected << QStringLiteral("_openedOrders: %1").arg(wait.size())
                 << QStringLiteral("_closedOrders: %1").arg(done.size());
        QCOMPARE(lines, expected);

        if (applied) {
            // An applied answer must lead to a repaint, even when it empties the list. A refused
            // one must not cause any, which can be checked only by waiting for a while.
            QTRY_VERIFY(board.paintCounter.paints > 0);
        } else {
            QTest::qWait(50);
            QCOMPARE(board.paintCounter.paints, 0);
        }
    }

    void redirectsAreFollowedUpToFive_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("applied");
        QTest::newRow("3 redirects") << "/hop/3" << true;
        QTest::newRow("5 redirects") << "/hop/5" << true;
        QTest::newRow("6 redirects") << "/hop/6" << false;
        QTest::newRow("a loop") << "/loop" << false;
    }

    void redirectsAreFollowedUpToFive()
    {
        QFETCH(QString, path);
        QFETCH(bool, applied);
        PolledBoard board(
            [](const QByteArray& path) -> CannedReply {
                if (path == "/loop")
                    return {httpResponse(302, {}, {}, {"Location: /loop"})};
                // Drops the five characters of "/hop/", so "/hop/3" gives 3 and points to
                // "/hop/2", and so on down to "/hop/0", which delivers the document. The number in
                // the path is thus the number of redirects.
                const int hops = path.mid(5).toInt();
                if (hops > 0)
                    return {httpResponse(301, {}, {}, {"Location: /hop/" + QByteArray::number(hops - 1)})};
                return answer(goodDocument);
            },
            {.period = 1s}, path);
        QTRY_VERIFY(completedPolls() >= 1);
        QCOMPARE(board.page->openedOrders(), applied ? QStringList({"12", "15"}) : QStringList{"old-1"});
        // Three lines mean the poll had nothing to report. The fourth is the reason for giving up.
        QCOMPARE(firstPollLines().size(), applied ? 3 : 4);
    }

    void hungServiceIsAbandonedAfterTheTimeBound_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("mostUnderWay");  // polls at once, when each hangs 350 ms and one starts each 100 ms
        // Polls then wait for each other: a late answer could not be told from a fresh one.
        QTest::newRow("without a version") << goodDocument << 1;
        // Polls overlap, and the newer answer wins.
        QTest::newRow("with a version") << QByteArray(R"({"wait": [12, 15], "done": ["9"], "version": 1})") << 5;
    }

    void hungServiceIsAbandonedAfterTheTimeBound()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, mostUnderWay);
        int requests = 0;
        // The first request to reach the handler gets the document, which also tells the board
        // whether answers carry a version. Those after it hang until the handler is replaced at
        // the end.
        PolledBoard board([&](const QByteArray&) { return ++requests == 1 ? answer(document) : hangUp; },
                          {.period = 100ms, .answerTimeout = 350ms});
        QTRY_COMPARE(board.page->closedOrders(), QStringList{"9"});
        // Puts the seeded orders back, so that the checks below can tell whether a hung poll
        // changed the lists and whether the service's return was noticed.
        board.page->showOrders({"old-1"}, {"old-2", "old-3"});
        int mostOpen = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 1500) {
            QTest::qWait(20);
            mostOpen = std::max(mostOpen, board.server.openConnections());
        }
        // With 350 ms to wait and a start each 100 ms, polls begun at 0, 100, 200 and 300 ms are
        // open together, so four overlap. The bound of 5 leaves room for one more when timers run
        // late.
        QVERIFY2(mostOpen <= mostUnderWay, qPrintable(QString::number(mostOpen)));
        // Polls that wait for each other start about each 400 ms, the first tick after the 350 ms
        // bound, which gives at least 3 in 1500 ms. Overlapping ones start each 100 ms, about 15
        // in that time, of which 8 are asked for.
        QVERIFY(board.server.requestCount() >= (mostUnderWay == 1 ? 3 : 8));
        // Apart from those still under way, each request must have ended with its closing log
        // line, so abandoned polls are finished properly and do not pile up.
        QVERIFY(completedPolls() >= board.server.requestCount() - mostUnderWay);
        QCOMPARE(logLines.contains("poll skipped: the last one is still waiting for its answer"), mostUnderWay == 1);
        QCOMPARE(board.page->openedOrders(), QStringList{"old-1"});
        QVERIFY(logLines.contains("_openedOrders: 1"));

        board.server.setHandler([](const QByteArray&) { return answer(goodDocument); });
        QTRY_COMPARE(board.page->openedOrders(), QStringList({"12", "15"}));
    }

    void stoppedServiceKeepsTheBoardUntilItComesBack()
    {
        PolledBoard board([](const QByteArray&) { return answer(goodDocument); }, {.period = 100ms}, "/api/v1/queue",
                          PolledBoard::Service::down);
        QTRY_VERIFY(completedPolls() >= 3);
        // The refusal is logged between the announcement and the counts, and the counts are those
        // of the seeded orders.
        QCOMPARE(logLines.mid(0, 4), (QStringList{"fetching...", "queue service unreachable: connection refused",
                                                  "_openedOrders: 1", "_closedOrders: 2"}));
        QCOMPARE(board.page->closedOrders(), QStringList({"old-2", "old-3"}));

        QVERIFY(board.server.listen(board.server.port()));
        // The server listens on its old port again, so the board, whose address has not changed,
        // gets through with one of its next polls.
        QTRY_COMPARE(board.page->closedOrders(), QStringList{"9"});
    }

    void failureTextMasksThePasswordOfTheAddress()
    {
        ScriptedHttpServer server([](const QByteArray&) { return answer("gone", "text/plain", 404); });
        QUrl address = server.url();
        address.setUserInfo("staff:s3cret");
        // Uses a network client of its own instead of a board, so the text is made from a real
        // failed reply. The reply is declared after the client and is therefore deleted before it.
        QNetworkAccessManager client;
        std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(address)));
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(reply->error() != QNetworkReply::NoError);
        const QString text = networkErrorText(*reply);
        QVERIFY2(!text.contains("s3cret"), qPrintable(text));
    }

    void failedPollSaysWhyUntilTheServiceIsBack_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("raw");  // what the service answers, or null for no answer
        QTest::addColumn<QString>("reason");

        const QString queuePath = "/api/v1/queue";
        QTest::newRow("refused") << true << queuePath << QByteArray() << "connection refused";
        // The limit of 300 ms set in the test is reported in seconds, hence 0.3 s.
        QTest::newRow("hung") << false << queuePath << QByteArray() << "no answer within 0.3 s";
        QTest::newRow("404") << false << queuePath << httpResponse(404, "gone") << "HTTP 404 Scripted";
        QTest::newRow("redirect loop") << false << "/loop" << QByteArray() << "too many redirects";
        // An empty but non-null array: isNull() is false for it, so the handler replies with no
        // bytes at all. The null QByteArray() of the "hung" row makes the handler hold the request
        // instead.
        QTest::newRow("closed without a word") << false << queuePath << QByteArray("")
                                               << "connection closed before a whole answer";
        // All of a good document, but less than the length it promised.
        QTest::newRow("closed short of its length")
            << false << queuePath
            << httpResponse(200, goodDocument, "application/json")
                   .replace("Content-Length: " + QByteArray::number(goodDocument.size()),
                            "Content-Length: " + QByteArray::number(goodDocument.size() + 4096))
            << "connection closed before a whole answer";
    }

    void failedPollSaysWhyUntilTheServiceIsBack()
    {
        QFETCH(bool, down);
        QFETCH(QString, path);
        QFETCH(QByteArray, raw);
        QFETCH(QString, reason);

        QElapsedTimer sinceStart;
        sinceStart.start();
        PolledBoard board(
            [&](const QByteArray& requested) -> CannedReply {
                if (requested == "/loop")
                    return {httpResponse(302, {}, {}, {"Location: /loop"})};
                return raw.isNull() ? hangUp : CannedReply{raw};
            },
            {.answerTimeout = 300ms}, path, down ? PolledBoard::Service::down : PolledBoard::Service::up);
        QTRY_VERIFY(completedPolls() >= 3);
        // Three polls have failed by now, but just the first is compared, because the reason has
        // to be given from the first failure on.
        QCOMPARE(firstPollLines(), (QStringList{"fetching...", "queue service unreachable: " + reason,
                                                "_openedOrders: 1", "_closedOrders: 2"}));
        QCOMPARE(board.page->openedOrders(), QStringList{"old-1"});

        board.server.setHandler([](const QByteArray&) { return answer(goodDocument); });
        if (down)
            QVERIFY(board.server.listen(board.server.port()));
        QTRY_COMPARE(board.page->openedOrders(), QStringList({"12", "15"}));
        const QRegularExpression backLine(R"(^queue service back after (\d+) s$)");
        const qsizetype back = logLines.indexOf(backLine);
        // The message must be found and cannot be the first line: indexOf gives -1 when nothing
        // matches, and the failures come before it.
        QVERIFY2(back > 0, qPrintable(logLines.join(" | ")));
        // The message takes the place of the diagnosis, so the counts of the new queue, two opened
        // and one closed, follow it directly.
        QCOMPARE(logLines.mid(back + 1, 2), (QStringList{"_openedOrders: 2", "_closedOrders: 1"}));
        // The outage began with the first poll, half a second in, and ended before now.
        const qint64 seconds = backLine.match(logLines[back]).captured(1).toLongLong();
        // The upper bound rounds the elapsed time up to whole seconds: 2300 ms gives (2300 + 999)
        // / 1000 = 3.
        QVERIFY2(seconds >= 1 && seconds <= (sinceStart.elapsed() + 999) / 1000, qPrintable(logLines[back]));
    }

    void staleSignShowsWhileNoUsableAnswerComes_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<QByteArray>("failing");  // the answer while failing, when up
        QTest::newRow("service stopped") << true << QByteArray();
        // The document has no "done" list, so the service does answer, but with nothing the board
        // can use. In the 404 row the body is good and the status makes it unusable.
        QTest::newRow("bad documents") << false << httpResponse(200, "{\"wait\": [1]}");
        QTest::newRow("404") << false << httpResponse(404, goodDocument);
    }

    void staleSignShowsWhileNoUsableAnswerComes()
    {
        QFETCH(bool, down);
        QFETCH(QByteArray, failing);
        constexpr auto staleAfter = 600ms;
        PolledBoard board([&](const QByteArray&) { return CannedReply{failing}; }, {.period = 150ms},
                          "/api/v1/queue", down ? PolledBoard::Service::down : PolledBoard::Service::up, staleAfter);
        const StaleSign& sign = *board.page->staleSign();
        QVERIFY(!sign.isVisible());
        QCOMPARE(paintedBesideReadyLabel(*board.page), 0);
        // Taken while the sign is hidden, to be compared once it is visible.
        const BoardLook before = lookOf(*board.page);

        // No answer since start: the sign shows no time.
        QTRY_VERIFY(sign.isVisible());
        QCOMPARE(sign.time()->text(), "--:--");
        QVERIFY(paintedBesideReadyLabel(*board.page) > 300);
        QVERIFY(lookOf(*board.page) == before);
        QTest::qWait(4 * 150);
        // Four more failed polls, 600 ms in all, have neither hidden the sign nor touched the
        // orders.
        QVERIFY(sign.isVisible());
        QCOMPARE(board.page->closedOrders(), QStringList({"old-2", "old-3"}));

        board.server.setHandler([](const QByteArray&) { return answer(goodDocument); });
        if (down)
            QVERIFY(board.server.listen(board.server.port()));
        QTRY_COMPARE(board.page->closedOrders(), QStringList{"9"});
        const QDateTime answered = QDateTime::currentDateTime();
        // Checked without waiting: once the new orders are on the page, the sign must already be
        // gone.
        QVERIFY(!sign.isVisible());
        QCOMPARE(paintedBesideReadyLabel(*board.page), 0);
        // Answers that keep coming keep it away.
        QTest::qWait(int(staleAfter.count()) * 3 / 2);
        // The wait was 900 ms, longer than the limit of 600 ms, so a single answer would not have
        // been enough to keep the sign hidden.
        QVERIFY(!sign.isVisible());

        // Failing again: the sign gives the time of the last usable answer.
        if (down)
            board.server.close();
        else
            board.server.setHandler([&](const QByteArray&) { return CannedReply{failing}; });
        QTRY_VERIFY(sign.isVisible());
        // The last usable answer came some time after the noted one, while the board was kept
        // polling. If the minute changed in between, the sign shows the next one, so for 12:34
        // both 12:34 and 12:35 are accepted.
        const QStringList minutes{answered.toString("HH:mm"), answered.addSecs(60).toString("HH:mm")};
        QVERIFY2(minutes.contains(sign.time()->text()), qPrintable(sign.time()->text()));
        QVERIFY(paintedBesideReadyLabel(*board.page) > 300);
    }

    void staleSignCanBeSwitchedOff()
    {
        PolledBoard board([](const QByteArray&) { return hangUp; }, {.period = 100ms}, "/api/v1/queue",
                          PolledBoard::Service::down, 0ms);
        QTest::qWait(600);
        // A limit of 0 ms turns the sign off. The service has been down for about six periods of
        // 100 ms, enough for a limit taken literally to have shown it.
        QVERIFY(!board.page->staleSign()->isVisible());
        QCOMPARE(paintedBesideReadyLabel(*board.page), 0);
    }

    void staleSignOnlyAfterAFailure_data()
    {
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<int>("staleAfterMs");
        QTest::addColumn<bool>("healthy");
        // Covers a period longer than, equal to and shorter than the limit, each with a working
        // and with a stopped service.
        for (const bool healthy : {true, false}) {
            const char* service = healthy ? "healthy" : "down";
            QTest::addRow("period 400 ms, stale after 150 ms, %s", service) << 400 << 150 << healthy;
            QTest::addRow("period 300 ms, stale after 300 ms, %s", service) << 300 << 300 << healthy;
            QTest::addRow("period 150 ms, stale after 600 ms, %s", service) << 150 << 600 << healthy;
        }
    }

    // Waiting longer than the stale-after time for the next poll is no sign of an old queue;
    // a poll that was due and failed is.
    void staleSignOnlyAfterAFailure()
    {
        QFETCH(int, periodMs);
        QFETCH(int, staleAfterMs);
        QFETCH(bool, healthy);
        QElapsedTimer sinceStart;
        sinceStart.start();
        PolledBoard board([](const QByteArray&) { return answer(goodDocument); },
                          {.period = std::chrono::milliseconds(periodMs)}, "/api/v1/queue",
                          healthy ? PolledBoard::Service::up : PolledBoard::Service::down,
                          std::chrono::milliseconds(staleAfterMs));
        const StaleSign& sign = *board.page->staleSign();
        // -1 stands for a sign that was not seen, and it also keeps the loop below going until the
        // first sighting.
        qint64 shownAt = -1;
        // Watches for three times the longer of the two durations, so 1200, 900 or 1800 ms, which
        // gives the sign time to appear whichever of them is larger.
        while (sinceStart.elapsed() < 3 * std::max(periodMs, staleAfterMs) && shownAt < 0) {
            QTest::qWait(5);
            if (sign.isVisible())
                shownAt = sinceStart.elapsed();
        }
        if (healthy) {
            QCOMPARE(shownAt, -1);
            // Without completed polls, a sign that stayed hidden would prove nothing.
            QVERIFY(completedPolls() >= 2);
        } else {
            // The clock was started before the board, so the measured time is never shorter than
            // the board's own. A value below the limit would mean the sign came too early.
            QVERIFY2(shownAt >= staleAfterMs, qPrintable(QString::number(shownAt)));
            QCOMPARE(sign.time()->text(), "--:--");
        }
    }

    // A restored backup or a reset database: every answer is older than the queue shown. The board
    // says so with the stale sign, then believes the service.
    void serviceSetBackShowsTheStaleSignThenItsQueue()
    {
        // Numbers the answers: the first has version 100, and later ones use their own number as
        // version, so 2, 3, 4 and so on. The versions thus rise again, but from far below the one
        // shown.
        int requests = 0;
        PolledBoard board(
            [&](const QByteArray&) {
                return ++requests == 1 ? answer(R"({"wait": [12, 15], "done": ["9"], "version": 100})")
                                       : answer(R"({"wait": [], "done": ["1"], "version": )"
                                                + QByteArray::number(requests) + "}");
            },
            {.period = 150ms}, "/api/v1/queue", PolledBoard::Service::up, 200ms);
        // Polls come each 150 ms, so the third older answer arrives about 450 ms after the good
        // one. The sign is due after 200 ms and can therefore be seen before the board changes
        // over.
        const StaleSign& sign = *board.page->staleSign();
        QTRY_VERIFY(sign.isVisible());
        QCOMPARE(board.page->closedOrders(), QStringList{"9"});
        QVERIFY(logLines.contains("queue answer ignored: older than shown (version 2 < 100)"));

        QTRY_COMPARE(board.page->closedOrders(), QStringList{"1"});
        QVERIFY(!sign.isVisible());
        const QStringList wentBack = logLines.filter("queue service went back");
        // The change is announced once. Later answers, whose versions keep rising from there, are
        // applied without that line.
        QCOMPARE(wentBack.size(), 1);
        // Three answers in a row at least, over two periods at least.
        const QRegularExpression line(
            R"(^queue service went back to an older version \((\d+) < 100\) and stayed there; showing its queue$)");
        const QRegularExpressionMatch match = line.match(wentBack[0]);
        // Versions 2, 3 and 4 are the first three older answers, so the one finally accepted is at
        // least 4.
        QVERIFY2(match.hasMatch() && match.captured(1).toInt() >= 4, qPrintable(wentBack[0]));
        // The versions from 2 up to the one before the accepted were each ignored with a line. If
        // 4 was accepted, those are 2 and 3, and 4 - 2 = 2.
        QCOMPARE(logLines.filter("older than shown").size(), match.captured(1).toInt() - 2);
    }

    void oversizedAnswerIsRefused_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("Content-Length over the limit") << true;
        QTest::newRow("body over the limit") << false;
    }

    void oversizedAnswerIsRefused()
    {
        QFETCH(bool, announced);
        // A well-formed document of a little over 5000 bytes against a limit of 1000, so it is
        // refused for its size alone.
        const QByteArray big = "{\"wait\": [\"" + QByteArray(5000, '1') + "\"], \"done\": []}";
        PolledBoard board(
            [&](const QByteArray&) {
                QByteArray raw = httpResponse(200, big);
                // Without the header the size is not known beforehand, so the board can notice the
                // excess only while the body arrives.
                if (!announced)
                    raw.replace("Content-Length: " + QByteArray::number(big.size()) + "\r\n", "");
                return CannedReply{raw};
            },
            {.maxAnswerBytes = 1000});
        QTRY_VERIFY(completedPolls() >= 1);
        // Both ways end with the same message, and the seeded orders stay.
        QCOMPARE(firstPollLines(), (QStringList{"fetching...", "queue answer ignored: larger than 1000 bytes",
                                                "_openedOrders: 1", "_closedOrders: 2"}));
    }
};

QTEST_MAIN(QueuePollingTest)
#include "queue_polling_test.moc"
