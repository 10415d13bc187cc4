/*
 * Drives a page turner with real timers and checks which page it is on, when it reports a change
 * and how long it has until the next turn. Short intervals are used where turns have to happen,
 * and 60 s where none may happen and only the remaining time is read.
 */
#include "paging/page_turner.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// A turner with the page of each change recorded.
struct CountedTurner {
    // The list and the counter are declared before the turner, so they exist whenever its callback
    // writes to them.
    QList<int> pages;
    int changes = 0;
    PageTurner turner;

    explicit CountedTurner(std::chrono::milliseconds interval)
        : turner(interval, [this] {
              pages << turner.page();
              ++changes;
          })
    {
    }
};

}  // namespace

class PageTurnerTest : public QObject {
    Q_OBJECT

private slots:
    void nothingTicksWithoutASecondPage_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no pages") << 0;
        QTest::newRow("one page") << 1;
    }

    void nothingTicksWithoutASecondPage()
    {
        QFETCH(int, count);
        CountedTurner counted(10ms);
        counted.turner.setPageCount(3);
        // Starts from the last page, so that the page 0 expected below can come only from a reset.
        counted.turner.turnTo(2);
        QVERIFY(counted.turner.isTurning());

        counted.turner.setPageCount(count);
        QVERIFY(!counted.turner.isTurning());
        QCOMPARE(counted.turner.page(), 0);
        QTest::qWait(50);
        QCOMPARE(counted.turner.page(), 0);
    }

    void turnsEveryIntervalAndWraps()
    {
        CountedTurner counted(30ms);
        counted.turner.setPageCount(3);
        // Going from no pages to three reports page 0 at once, before any interval has passed. The
        // recorded pages therefore start with 0 and not with 1.
        QCOMPARE(counted.pages, QList<int>{0});
        QTRY_VERIFY(counted.pages.size() >= 5);
        QCOMPARE(counted.pages.first(5), (QList<int>{0, 1, 2, 0, 1}));
    }

    // A new split keeps the page number if that page is still there, and the cycle runs on.
    void newSplit_data()
    {
        QTest::addColumn<int>("newCount");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same split") << 3 << 2 << false;
        QTest::newRow("more pages") << 5 << 2 << true;
        QTest::newRow("the page is gone") << 2 << 0 << true;
    }

    void newSplit()
    {
        QFETCH(int, newCount);
        QFETCH(int, page);
        QFETCH(bool, changed);
        CountedTurner counted(60s);
        counted.turner.setPageCount(3);
        counted.turner.turnTo(2);
        QTest::qWait(100);
        // Taken after the setup, so that the comparison below counts just the changes caused by
        // the new split.
        const int changes = counted.changes;

        counted.turner.setPageCount(newCount);
        QCOMPARE(counted.turner.page(), page);
        QCOMPARE(counted.turner.pageCount(), newCount);
        QCOMPARE(counted.changes, changed ? changes + 1 : changes);
        QVERIFY(counted.turner.isTurning());
        QVERIFY2(counted.turner.timeToTurn() <= 60s - 100ms, "the cycle was restarted");
    }

    void turningToAPageStartsAWholeInterval()
    {
        CountedTurner counted(60s);
        counted.turner.setPageCount(3);
        QTest::qWait(100);
        counted.turner.turnTo(1);
        QCOMPARE(counted.turner.page(), 1);
        // 100 ms had already passed, so a cycle that merely ran on would have at most 59.9 s left.
        // More than that proves a restart.
        QVERIFY(counted.turner.timeToTurn() > 60s - 100ms);

        // Pages that do not exist are not turned to.
        counted.turner.turnTo(3);
        counted.turner.turnTo(-1);
        QCOMPARE(counted.turner.page(), 1);
    }
};

QTEST_GUILESS_MAIN(PageTurnerTest)
#include "page_turner_test.moc"
