// A late answer never puts back an older queue. The scripted service holds every poll until
// the test answers it, so answers arrive in the order each row chooses, and the lists the
// panels painted are checked after each step.

#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "scripted_http_server.h"
#include "widget/dynamic_layout.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform's own complaints are not the board's.
    if (!message.startsWith("This plugin does not support"))
        logLines << message;
}

struct Lists {
    QStringList wait;
    QStringList done;
};

// The queue as it moves on: 101 becomes ready, then 102. A versioned service numbers them 1 to 3.
const QList<Lists> queues{{{"101", "102"}, {}}, {{"102"}, {"101"}}, {{}, {"101", "102"}}};
constexpr int nothingYet = -1;

QByteArray document(int queue, bool versioned)
{
    const auto array = [](const QStringList& entries) {
        return entries.isEmpty() ? QByteArray("[]") : "[\"" + entries.join("\", \"").toUtf8() + "\"]";
    };
    QByteArray text = "{\"wait\": " + array(queues[queue].wait) + ", \"done\": " + array(queues[queue].done);
    if (versioned)
        text += ", \"version\": " + QByteArray::number(queue + 1);
    return text + "}";
}

// What one panel painted last, and how many times it painted.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(DynamicColumnLayout* columns) : _columns(columns) { columns->installEventFilter(this); }

    QStringList painted;
    int paints = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted = _columns->items();
        }
        return false;
    }

private:
    const DynamicColumnLayout* _columns;
};

struct Step {
    enum Action { answerPoll, sendLiveUpdate, waitTwoPeriods } action;
    int poll = 0;   // answerPoll: which poll, counting from the one sent at start
    int queue = 0;  // answerPoll, sendLiveUpdate
    int shown = 0;  // the queue painted after the step
    bool applied = true;
    QString line;  // a line the step must log
};

Step poll(int poll, int queue, int shown, bool applied = true, const QString& line = {})
{
    return {Step::answerPoll, poll, queue, shown, applied, line};
}

Step liveUpdate(int queue, int shown, bool applied = true, const QString& line = {})
{
    return {Step::sendLiveUpdate, 0, queue, shown, applied, line};
}

using Steps = QList<Step>;

constexpr auto period = 300ms;

}  // namespace

Q_DECLARE_METATYPE(Steps)

class LateAnswerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        logLines.clear();
        qInstallMessageHandler(captureLog);
    }

    void cleanup() { qInstallMessageHandler(nullptr); }

    void lateAnswer_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("versioned");
        QTest::addColumn<Steps>("steps");

        QTest::newRow("polls, version, a poll late behind the next")
            << false << true
            << Steps{poll(0, 0, 0), poll(2, 2, 2),
                     poll(1, 1, 2, false, "queue answer ignored: older than shown (version 2 < 3)")};
        QTest::newRow("polls, no version, a poll late past its period")
            << false << false
            << Steps{{Step::waitTwoPeriods, 0, 0, nothingYet, false,
                      "poll skipped: the last one is still waiting for its answer"},
                     poll(0, 1, 1), poll(1, 2, 2)};
        QTest::newRow("live, version, a poll late behind a live update")
            << true << true
            << Steps{liveUpdate(1, 1), poll(0, 0, 1, false, "queue answer ignored: older than shown (version 1 < 2)"),
                     poll(1, 2, 2)};
        QTest::newRow("live, no version, a poll late behind a live update")
            << true << false
            << Steps{liveUpdate(1, 1),
                     poll(0, 0, 1, false, "queue answer ignored: asked for before the last live update"),
                     poll(1, 2, 2)};
        QTest::newRow("live, version, a live update late behind a poll")
            << true << true
            << Steps{poll(0, 2, 2), liveUpdate(1, 2, false, "live update ignored: older than shown (version 2 < 3)"),
                     liveUpdate(2, 2)};
        // Nothing tells the age of a document without a version: the stream, in the order of
        // the changes, has the last word.
        QTest::newRow("live, no version, a live update late behind a poll")
            << true << false << Steps{poll(0, 2, 2), liveUpdate(1, 1)};
    }

    void lateAnswer()
    {
        QFETCH(bool, live);
        QFETCH(bool, versioned);
        QFETCH(Steps, steps);

        ScriptedHttpServer server([](const QByteArray& path) -> CannedReply {
            if (path == "/api/v1/queue/events")
                return {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n", .keepOpen = true};
            return {.raw = {}, .delayMs = 0, .hang = true};
        });
        FakeWindowShell shell;
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = period}, .live = live});
        page.resize(1200, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        PaintRecorder preparing(page.preparingPanel()->columns());
        PaintRecorder ready(page.readyPanel()->columns());
        if (live)
            // The stream's head goes out a turn of the event loop after its request came in.
            QTRY_VERIFY(server.hungCount() >= 1 && server.openStreams() >= 1);

        for (const Step& step : steps) {
            const QByteArray where = "at the step that shows queue " + QByteArray::number(step.shown);
            const int paintsBefore = preparing.paints + ready.paints;
            const qsizetype linesBefore = logLines.size();
            switch (step.action) {
            case Step::answerPoll:
                QTRY_VERIFY2(server.hungCount() > step.poll, where);
                server.answerHung(step.poll, httpResponse(200, document(step.queue, versioned)));
                break;
            case Step::sendLiveUpdate:
                server.sendToOpen("data: " + document(step.queue, versioned) + "\n\n");
                break;
            case Step::waitTwoPeriods:
                QTest::qWait(int(period.count()) * 5 / 2);
                QCOMPARE(server.hungCount(), 1);
                break;
            }
            if (!step.line.isEmpty())
                QTRY_VERIFY2(logLines.indexOf(step.line, linesBefore) >= 0,
                             where + ": " + logLines.mid(linesBefore, 12).join(" | ").toUtf8());

            const Lists expected = step.shown == nothingYet ? Lists{} : queues[step.shown];
            if (step.applied) {
                QTRY_COMPARE(preparing.painted, expected.wait);
                QTRY_COMPARE(ready.painted, expected.done);
            } else {
                QTest::qWait(100);
                QVERIFY2(preparing.paints + ready.paints == paintsBefore, where + ": repainted");
                QCOMPARE(preparing.painted, expected.wait);
                QCOMPARE(ready.painted, expected.done);
            }
            QCOMPARE(page.openedOrders(), expected.wait);
            QCOMPARE(page.closedOrders(), expected.done);
        }
    }
};

QTEST_MAIN(LateAnswerTest)
#include "late_answer_test.moc"
