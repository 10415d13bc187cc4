/*
 * Plays scripted timelines through ReadyHighlights and checks its state after every step. Each row
 * gives a highlight duration and a list of Steps; run() feeds them in order to one object, calling
 * takeAnswer() for a step with a ready list and expire() for one without. Times are passed in as
 * made-up time points, so half a minute costs no waiting. State carries over from step to step, so
 * a row's steps must stay in ascending time and cannot be reordered.
 */
#include "page/ready_highlights.h"

#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

// One moment of a run: an answer's ready list arriving, or with no list, time passing.
struct Step {
    int atMs;
    std::optional<QStringList> ready;
    QStringList newlyReady;  // in list order
    QStringList highlighted;
    int nextExpiryMs;  // -1: none pending
};

using Steps = QList<Step>;

}  // namespace

// The macro specialises a template in Qt's global scope, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Steps)

class ReadyHighlightsTest : public QObject {
    Q_OBJECT

private slots:
    void run_data()
    {
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<Steps>("steps");

        QTest::newRow("the first answer highlights nothing")
            << 1000 << Steps{{0, QStringList{"1", "2"}, {}, {}, -1}, {10, QStringList{"1", "2"}, {}, {}, -1}};
        QTest::newRow("an empty first answer is still the first")
            << 1000 << Steps{{0, QStringList{}, {}, {}, -1}, {10, QStringList{"5"}, {"5"}, {"5"}, 1010}};
        // The end is exclusive: new at 10, "2" is lit at 1009 and dark at 1010. The changed order
        // at 500 neither makes it new nor restarts its time.
        QTest::newRow("a new entry lasts exactly its time")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                             {10, QStringList{"1", "2"}, {"2"}, {"2"}, 1010},
                             {500, QStringList{"2", "1"}, {}, {"2"}, 1010},
                             {1009, std::nullopt, {}, {"2"}, 1010},
                             {1010, std::nullopt, {}, {}, -1},
                             {1020, QStringList{"1", "2"}, {}, {}, -1}};
        // The end stays at 10 + 1000 = 1010 although "2" returns at 30. While it is away, no
        // expiry is pending.
        QTest::newRow("leaving ends it early; back soon, it is not new, and its highlight goes on")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                             {10, QStringList{"1", "2"}, {"2"}, {"2"}, 1010},
                             {20, QStringList{"1"}, {}, {}, -1},
                             {30, QStringList{"1", "2"}, {}, {"2"}, 1010},
                             {1010, std::nullopt, {}, {}, -1}};
        QTest::newRow("back after its highlight but within the guard: neither new nor lit")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                             {10, QStringList{"1", "2"}, {"2"}, {"2"}, 1010},
                             {20, QStringList{"1"}, {}, {}, -1},
                             {30009, QStringList{"1", "2"}, {}, {}, -1}};
        // The guard runs 30000 ms from when "2" was new at 10, not from its leaving at 20, so it
        // is over at 30010; the row above returns 1 ms sooner.
        QTest::newRow("back once the guard is over: new again")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                             {10, QStringList{"1", "2"}, {"2"}, {"2"}, 1010},
                             {20, QStringList{"1"}, {}, {}, -1},
                             {30010, QStringList{"1", "2"}, {"2"}, {"2"}, 31010}};
        // Here the guard ends with the highlight at 60010 instead of 30010, so the return at 59000
        // is not new and keeps the old end.
        QTest::newRow("a highlight longer than the floor guards as long as it lasts")
            << 60000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                              {10, QStringList{"1", "2"}, {"2"}, {"2"}, 60010},
                              {20, QStringList{"1"}, {}, {}, -1},
                              {59000, QStringList{"1", "2"}, {}, {"2"}, 60010},
                              {59500, QStringList{"1"}, {}, {}, -1},
                              {60010, QStringList{"1", "2"}, {"2"}, {"2"}, 120010}};
        // The return at 30 does not renew the guard: it still ends at 30010, so "2" is new at
        // 30020, before 30 + 30000.
        QTest::newRow("zero time guards all the same")
            << 0 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                          {10, QStringList{"1", "2"}, {"2"}, {}, -1},
                          {20, QStringList{"1"}, {}, {}, -1},
                          {30, QStringList{"1", "2"}, {}, {}, -1},
                          {30010, QStringList{"1"}, {}, {}, -1},
                          {30020, QStringList{"1", "2"}, {"2"}, {}, -1}};
        // The next expiry is the earliest one pending: 1100 for "A-1", then 1400 for the two that
        // came at 400.
        QTest::newRow("each entry keeps its own time")
            << 1000 << Steps{{0, QStringList{}, {}, {}, -1},
                             {100, QStringList{"A-1"}, {"A-1"}, {"A-1"}, 1100},
                             {400, QStringList{"A-1", "8", "7"}, {"8", "7"}, {"7", "8", "A-1"}, 1100},
                             {1100, std::nullopt, {}, {"7", "8"}, 1400},
                             {1400, std::nullopt, {}, {}, -1}};
        // No expire() runs between 10 and 5000, so takeAnswer() itself has to drop the highlight
        // that ended at 1010.
        QTest::newRow("a time that passed during a gap is not restored")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1},
                             {10, QStringList{"1", "2"}, {"2"}, {"2"}, 1010},
                             {5000, QStringList{"1", "2"}, {}, {}, -1}};
        QTest::newRow("a repeated number counts once")
            << 1000 << Steps{{0, QStringList{"1"}, {}, {}, -1}, {10, QStringList{"2", "2", "1"}, {"2"}, {"2"}, 1010}};
        QTest::newRow("text, not value: 7 and 7.0 differ")
            << 1000 << Steps{{0, QStringList{"7"}, {}, {}, -1}, {10, QStringList{"7.0"}, {"7.0"}, {"7.0"}, 1010}};
        QTest::newRow("zero time counts new entries but lights none")
            << 0 << Steps{{0, QStringList{"1"}, {}, {}, -1}, {10, QStringList{"1", "2", "3"}, {"2", "3"}, {}, -1}};
    }

    void run()
    {
        QFETCH(int, durationMs);
        QFETCH(Steps, steps);

        const ReadyHighlights::Clock::time_point start{};
        ReadyHighlights highlights{std::chrono::milliseconds(durationMs)};
        // Must hold every number the rows use, or a wrongly lit one goes unnoticed. Its order is
        // also the order in which a Step lists highlighted.
        const QStringList every{"1", "2", "5", "7", "7.0", "8", "A-1"};
        for (const Step& step : steps) {
            const auto now = start + std::chrono::milliseconds(step.atMs);
            const QByteArray where = "at " + QByteArray::number(step.atMs) + " ms";
            if (step.ready)
                QCOMPARE(highlights.takeAnswer(*step.ready, now), step.newlyReady);
            else
                highlights.expire(now);

            // isHighlighted() is given no time, so it answers as of the last takeAnswer() or
            // expire().
            QStringList lit;
            for (const QString& entry : every)
                if (highlights.isHighlighted(entry))
                    lit << entry;
            QVERIFY2(lit == step.highlighted, where + ": " + lit.join(',').toUtf8());
            // An entry that left the list does not count, even if its time is still running.
            QCOMPARE(highlights.isEmpty(), step.highlighted.isEmpty());
            const auto next = highlights.nextExpiry();
            // With no expiry the step must say -1; with one, -1 would mean a moment before start
            // and fail.
            QVERIFY2(next ? *next == start + std::chrono::milliseconds(step.nextExpiryMs) : step.nextExpiryMs == -1,
                     where);
        }
    }
};

// No display is needed, as a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(ReadyHighlightsTest)
#include "ready_highlights_test.moc"
