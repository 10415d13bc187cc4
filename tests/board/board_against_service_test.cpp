#include "fake_window_shell.h"
#include "page/main_page.h"
#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

// The board polling the real queue-service: what the staff change shows within one poll.
class BoardAgainstServiceTest : public QObject {
    Q_OBJECT

private slots:
    void addedAndReadiedOrdersShowWithinOnePoll()
    {
        QTemporaryDir data;
        ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
        QVERIFY(service.start());
        QueueClient staff(service.port());

        FakeWindowShell shell;
        constexpr auto period = 300ms;
        MainPage page(shell, {.polling = {.queueUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/queue")
                                                               .arg(service.port())),
                                          .period = period}});
        constexpr int onePoll = int(period.count()) + 200;

        QCOMPARE(staff.add("A17").status / 100, 2);
        QCOMPARE(staff.add("18").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), (QStringList{"A17", "18"}), onePoll);
        QVERIFY(page.closedOrders().isEmpty());

        QCOMPARE(staff.ready("A17").status / 100, 2);
        QTRY_COMPARE_WITH_TIMEOUT(page.closedOrders(), QStringList{"A17"}, onePoll);
        QCOMPARE(page.openedOrders(), QStringList{"18"});

        QCOMPARE(staff.remove("A17").status / 100, 2);
        QTRY_VERIFY_WITH_TIMEOUT(page.closedOrders().isEmpty(), onePoll);
    }
};

QTEST_MAIN(BoardAgainstServiceTest)
#include "board_against_service_test.moc"
