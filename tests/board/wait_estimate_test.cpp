/*
 * Checks the wait estimate at two levels: the text made from a range in seconds, and the note a
 * whole board shows on its preparing panel. The board test serves a canned queue document from a
 * scripted server, lets the page poll it, and reads the note once the order is on the board.
 */
#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "scripted_http_server.h"
#include "wait/wait_text.h"

#include <QLabel>
#include <QTest>

// --show-wait: the service's estimate after the preparing label, in whole minutes.
class WaitEstimateTest : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<quint64>("low");
        QTest::addColumn<quint64>("high");
        QTest::addColumn<QString>("text");

        QTest::newRow("whole minutes") << quint64(300) << quint64(480) << QString::fromUtf8("~5\u20138 daq");
        // The low end rounds down and the high end up: 299 s is 4 full minutes, 481 s is just over
        // 8 and becomes 9.
        QTest::newRow("the range holds the estimate") << quint64(299) << quint64(481)
                                                      << QString::fromUtf8("~4\u20139 daq");
        // Equal ends are written once, without a dash.
        QTest::newRow("one minute") << quint64(300) << quint64(300) << "~5 daq";
        // Rounded down, 0 s would give 0 minutes; the low end is raised to 1, meets the high end,
        // and one number is left.
        QTest::newRow("under a minute is one") << quint64(0) << quint64(20) << "~1 daq";
        QTest::newRow("a long day") << quint64(3600) << quint64(5400) << QString::fromUtf8("~60\u201390 daq");
    }

    void text()
    {
        QFETCH(quint64, low);
        QFETCH(quint64, high);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(waitRangeText({low, high}, "daq")), text);
    }

    void shownOnTheBoard_data()
    {
        QTest::addColumn<bool>("showWait");
        QTest::addColumn<QByteArray>("estimate");  // the member, or empty for none
        QTest::addColumn<QString>("note");

        QTest::newRow("shown") << true << QByteArray(R"("estimate":{"low":300,"high":480},)")
                               << QString::fromUtf8("~5\u20138 min");
        QTest::newRow("no estimate, nothing") << true << QByteArray() << "";
        QTest::newRow("a bad estimate, nothing") << true << QByteArray(R"("estimate":{"low":"soon"},)") << "";
        QTest::newRow("without the option") << false << QByteArray(R"("estimate":{"low":300,"high":480},)") << "";
    }

    void shownOnTheBoard()
    {
        QFETCH(bool, showWait);
        QFETCH(QByteArray, estimate);
        QFETCH(QString, note);
        // A row's estimate brings its own trailing comma, so the document stays valid JSON when it
        // is empty.
        const QByteArray document = "{" + estimate + R"("wait":["A1"],"done":[]})";
        ScriptedHttpServer server([&](const QByteArray&) -> CannedReply { return {httpResponse(200, document)}; });
        QVERIFY(server.port() != 0);
        if (estimate.contains("soon"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^wait estimate ignored: "));

        FakeWindowShell shell;
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = 60s}, .showWait = showWait,
                              .minutesLabel = "min"});
        // The order's arrival shows that the reply was handled, so an empty note is not merely one
        // still to come.
        QTRY_COMPARE_WITH_TIMEOUT(page.openedOrders(), QStringList{"A1"}, 5000);
        QCOMPARE(page.preparingPanel()->note(), note);
    }
};

QTEST_MAIN(WaitEstimateTest)
#include "wait_estimate_test.moc"
