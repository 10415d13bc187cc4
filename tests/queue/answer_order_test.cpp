/*
 * Plays scripted runs of polls and live updates through queue::AnswerOrder and checks, after each
 * step, the verdict, its log line and whether another poll may be sent. run_data() writes a run as
 * a Steps list, using small helpers that put the expected result next to the event. run() replays
 * the list on a fresh AnswerOrder with times made from atMs, so nothing waits for a real clock.
 * The steps of a row build on each other: the version shown, the polls under way and the count of
 * older answers carry over.
 */
#include "queue/answer_order.h"

#include <QTest>

using queue::AnswerOrder;
using Kind = AnswerOrder::Verdict::Kind;
using namespace std::chrono_literals;

namespace {

// One moment of a run. Polls are named by the order they were sent in.
struct Step {
    enum Op { sendPoll, answerPoll, failPoll, liveUpdate } op;
    int atMs = 0;
    int poll = 0;         // answerPoll, failPoll
    qint64 version = -1;  // answerPoll, liveUpdate; -1: none
    Kind verdict = Kind::show;
    QString line;              // the verdict's log line
    bool maySendAfter = true;  // maySendPoll() once the step is done
};

using Steps = QList<Step>;

// Sending gives no verdict, so the step expects the default-constructed one that run() then
// compares: kind show and an empty log line.
Step sent(int atMs, bool maySendAfter) { return {Step::sendPoll, atMs, 0, -1, Kind::show, {}, maySendAfter}; }
Step answered(int atMs, int poll, qint64 version, Kind verdict = Kind::show, const QString& line = {},
              bool maySendAfter = true)
{
    return {Step::answerPoll, atMs, poll, version, verdict, line, maySendAfter};
}
Step failed(int atMs, int poll) { return {Step::failPoll, atMs, poll, -1, Kind::show, {}, true}; }
Step live(int atMs, qint64 version, Kind verdict = Kind::show, const QString& line = {}, bool maySendAfter = true)
{
    return {Step::liveUpdate, atMs, 0, version, verdict, line, maySendAfter};
}

const QString goneBack = "queue service went back to an older version (%1) and stayed there; showing its queue";

}  // namespace

// addColumn() and QFETCH carry Steps through Qt's meta-type system, which this makes it known to.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Steps)

class AnswerOrderTest : public QObject {
    Q_OBJECT

private slots:
    void run_data()
    {
        QTest::addColumn<Steps>("steps");

        // Polls 1 and 2 are under way together, which is allowed once an answer has carried a
        // version. Version 7 comes back first, so 6 from the earlier poll is late.
        QTest::newRow("versions: a late answer older than shown changes nothing")
            << Steps{sent(0, false), answered(10, 0, 5), sent(20, true), sent(30, true), answered(40, 2, 7),
                     answered(50, 1, 6, Kind::older, "queue answer ignored: older than shown (version 6 < 7)")};
        QTest::newRow("versions: as new as shown is shown")
            << Steps{sent(0, false), answered(10, 0, 7), live(20, 7), sent(30, true), answered(40, 1, 7)};
        QTest::newRow("versions: an older live update says so as one")
            << Steps{sent(0, false), answered(10, 0, 9),
                     live(20, 8, Kind::older, "live update ignored: older than shown (version 8 < 9)"), live(30, 10)};

        // Without versions nothing tells which of two answers is newer, so maySendPoll() stays
        // false until the poll under way is answered or fails.
        QTest::newRow("no version: one poll at a time, whether it is answered or fails")
            << Steps{sent(0, false), answered(10, 0, -1), sent(20, false), failed(30, 1), sent(40, false)};
        // Poll 1 leaves at 20 and the live update comes at 30, so the answer at 40 may describe
        // the queue from before it. Poll 2, sent after the update, is shown again.
        QTest::newRow("no version: a poll asked before the last live update is dropped")
            << Steps{sent(0, false), answered(10, 0, -1), sent(20, false), live(30, -1, Kind::show, {}, false),
                     answered(40, 1, -1, Kind::overtaken, "queue answer ignored: asked for before the last live update"),
                     sent(50, false), answered(60, 2, -1)};
        QTest::newRow("no version: an older live update ignored does not drop a poll")
            << Steps{live(0, 9), sent(10, true),
                     live(20, 8, Kind::older, "live update ignored: older than shown (version 8 < 9)"),
                     answered(30, 0, -1)};
        // 3 is below 10 and still shown, since the document in between left no version to compare
        // with.
        QTest::newRow("a document without a version after versioned ones is shown, and forgets the version")
            << Steps{live(0, 10), sent(10, true), answered(20, 0, -1), live(30, 3)};

        // Older answers at 100, 700 and 1100 make three over the 1000 ms that run() sets. From
        // then on 5 is the version to compare with, so 6 is shown.
        QTest::newRow("gone back: older answers in a row over the time are shown at last")
            << Steps{live(0, 10), live(100, 3, Kind::older, "live update ignored: older than shown (version 3 < 10)"),
                     sent(600, true),
                     answered(700, 0, 4, Kind::older, "queue answer ignored: older than shown (version 4 < 10)"),
                     sent(1090, true),
                     answered(1100, 1, 5, Kind::showGoneBack, goneBack.arg("5 < 10")), live(1200, 6)};
        // The poll timer fires a little early: three answers over two periods (of 500 ms here)
        // are enough, a few per cent short of them.
        for (const int early : {1, 5}) {
            // 1% early gives periods of 495 ms and a span of 990, 5% gives 475 and 950; both have
            // to be enough.
            const int period = 500 - 5 * early;
            QTest::addRow("gone back: three answers over two periods, %d%% early", early)
                << Steps{live(0, 10), live(100, 3, Kind::older, "live update ignored: older than shown (version 3 < 10)"),
                         live(100 + period, 4, Kind::older, "live update ignored: older than shown (version 4 < 10)"),
                         live(100 + 2 * period, 5, Kind::showGoneBack, goneBack.arg("5 < 10"))};
        }
        // The count starts at 300, after 11 was shown. Had the answer at 100 still counted, the
        // one at 1200 would be the third over 1100 ms and be shown too soon.
        QTest::newRow("gone back: a newer answer between starts the count again")
            << Steps{live(0, 10), live(100, 3, Kind::older, "live update ignored: older than shown (version 3 < 10)"),
                     live(200, 11), live(300, 4, Kind::older, "live update ignored: older than shown (version 4 < 11)"),
                     live(1200, 5, Kind::older, "live update ignored: older than shown (version 5 < 11)"),
                     live(1300, 6, Kind::showGoneBack, goneBack.arg("6 < 11"))};
        // Five answers, but from 100 to 999 is 899 ms, further short of 1000 than the allowance
        // for an early timer reaches.
        QTest::newRow("gone back: a burst of older answers is not enough")
            << Steps{live(0, 10), live(100, 1, Kind::older, "live update ignored: older than shown (version 1 < 10)"),
                     live(101, 2, Kind::older, "live update ignored: older than shown (version 2 < 10)"),
                     live(102, 3, Kind::older, "live update ignored: older than shown (version 3 < 10)"),
                     live(103, 4, Kind::older, "live update ignored: older than shown (version 4 < 10)"),
                     live(999, 5, Kind::older, "live update ignored: older than shown (version 5 < 10)")};
        QTest::newRow("gone back: a long time with too few older answers is not enough")
            << Steps{live(0, 10), live(100, 1, Kind::older, "live update ignored: older than shown (version 1 < 10)"),
                     live(5000, 2, Kind::older, "live update ignored: older than shown (version 2 < 10)")};
    }

    void run()
    {
        QFETCH(Steps, steps);
        AnswerOrder order(1000ms);
        const AnswerOrder::Clock::time_point start{};
        // Keeps what pollSent() returned, in the order sent, so that a step can answer the polls
        // out of order by index.
        QList<AnswerOrder::Poll> polls;
        for (const Step& step : steps) {
            const auto now = start + std::chrono::milliseconds(step.atMs);
            // A negative number in the table becomes the default-constructed Version, which stands
            // for a document without one.
            const auto version = step.version < 0 ? AnswerOrder::Version() : AnswerOrder::Version(step.version);
            const QByteArray where = "at " + QByteArray::number(step.atMs) + " ms";
            AnswerOrder::Verdict verdict;
            switch (step.op) {
            case Step::sendPoll: polls << order.pollSent(); break;
            case Step::answerPoll: verdict = order.pollAnswered(polls.at(step.poll), version, now); break;
            case Step::failPoll: order.pollFailed(); break;
            case Step::liveUpdate: verdict = order.liveUpdate(version, now); break;
            }
            QVERIFY2(verdict.kind == step.verdict, where);
            QCOMPARE(QString::fromStdString(verdict.logLine), step.line);
            QVERIFY2(order.maySendPoll() == step.maySendAfter, where);
        }
    }
};

QTEST_APPLESS_MAIN(AnswerOrderTest)
#include "answer_order_test.moc"
