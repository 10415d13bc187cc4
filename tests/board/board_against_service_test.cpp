/*
 * Runs MainPage against a real service process that listens on a local port and keeps its queue in
 * a temporary directory. Each test changes the queue through a QueueClient, then waits for the
 * page's opened and closed orders to follow, so a change has to travel through the service and
 * back to the page. The service has to be started before a client or page is given its port.
 */
#include "fake_window_shell.h"
#include "page/main_page.h"
#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

QUrl queueUrl(int port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue").arg(port));
}

// Far longer than any wait below: what shows came from the stream, not a poll.
constexpr auto noPollInSight = 60s;
// In milliseconds, as the QTRY macros take it: 2 s against a 60 s period, so a change seen in time
// cannot have waited for the next periodic poll.
constexpr int wellBeforeAPoll = 2000;

}  // namespace

// The board against the real queue-service: what the staff change shows within one poll,
// and with --live at once.
class BoardAgainstServiceTest : public QObject {
    Q_OBJECT

private slots:
    void addedAndReadiedOrdersShowWithinOnePoll()
    {
        // Declared before the service, so it is destroyed after it and the database's directory
        // outlives the service object.
        QTemporaryDir data;
        ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
        QVERIFY(service.start());
        QueueClient staff(service.port());

        FakeWindowShell shell;
        constexpr auto period = 300ms;
        MainPage page(shell, {.polling = {.queueUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue")
                                                               .arg(service.port())),
                                          .period = period}});
        // One period plus 200 ms for the request and the update: 300 + 200 = 500 ms.
        constexpr int onePoll = int(period.count()) + 200;

        // Integer division accepts any 2xx answer: 200 and 201 both give 2.
        QCOMPARE(staff.add("A17").status / 100, 2);
        QCOMPARE(staff.add("18").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), (QStringList{"A17", "18"}), onePoll);
        QVERIFY(page.closedOrders().isEmpty());

        QCOMPARE(staff.ready("A17").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.closedOrders(), QStringList{"A17"}, onePoll);
        // Compared without waiting: by the time A17 shows as closed it must already have left the
        // opened orders.
        QCOMPARE(page.openedOrders(), QStringList{"18"});

        QCOMPARE(staff.remove("A17").status / 100, 2);
        QTRY_VERIFY_WITH_TIMEOUT(page.closedOrders().isEmpty(), onePoll);
    }

    void liveBoardShowsEachChangeWithoutAPoll()
    {
        QTemporaryDir data;
        ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
        QVERIFY(service.start());
        QueueClient staff(service.port());

        FakeWindowShell shell;
        MainPage page(shell, {.polling = {.queueUrl = queueUrl(service.port()), .period = noPollInSight},
                              .live = true});

        QCOMPARE(staff.add("A17").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), QStringList{"A17"}, wellBeforeAPoll);
        QCOMPARE(staff.add("18").status / 100, 2);
        QCOMPARE(staff.ready("A17").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.closedOrders(), QStringList{"A17"}, wellBeforeAPoll);
        QCOMPARE(page.openedOrders(), QStringList{"18"});
    }

    void liveBoardReconnectsToARestartedService()
    {
        QTemporaryDir data;
        ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
        QVERIFY(service.start());

        FakeWindowShell shell;
        // Retries at most 400 ms apart leave room for several within the 2 s wait after the
        // restart.
        MainPage page(shell, {.polling = {.queueUrl = queueUrl(service.port()), .period = noPollInSight},
                              .live = true,
                              .liveStream = {.firstRetry = 100ms, .longestRetry = 400ms}});
        QCOMPARE(QueueClient(service.port()).add("A1").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), QStringList{"A1"}, wellBeforeAPoll);

        // No goodbye on the stream: the board learns of it from the broken connection.
        service.kill();
        // The same port, because the page keeps the URL it was built with, and the same database,
        // so that A1 is still in the queue beside B2.
        ServiceProcess restarted({"--listen", QStringLiteral("127.0.0.1:%1").arg(service.port()), "--db",
                                  data.filePath("queue.sqlite3")});
        QVERIFY(restarted.start());
        QCOMPARE(QueueClient(restarted.port()).add("B2").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), (QStringList{"A1", "B2"}), wellBeforeAPoll);
        QCOMPARE(QueueClient(restarted.port()).ready("B2").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.closedOrders(), QStringList{"B2"}, wellBeforeAPoll);
    }
};

QTEST_MAIN(BoardAgainstServiceTest)
#include "board_against_service_test.moc"
