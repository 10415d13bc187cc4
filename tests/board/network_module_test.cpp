/*
 * Copies the built program into a temporary bin/ folder, with or without the network module under
 * lib/, and runs it there against a scripted HTTP server. The rows differ in which text the log
 * has to hold: the count of the served queue, or the reason the module could not be loaded. The
 * server is created before the board, because its address goes onto the command line.
 */
#include "built_board.h"
#include "scripted_http_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The built board, copied into a folder laid out as installed: its network module is found in
// lib/ beside its bin/, and without it the board says why at each poll and keeps running.
class NetworkModuleTest : public QObject {
    Q_OBJECT

private slots:
    void pollsThroughTheModuleBesideIt_data()
    {
        QTest::addColumn<bool>("withModules");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("modules beside bin/") << true << QByteArray("_openedOrders: 2");
        QTest::newRow("no modules") << false
                                    << QByteArray("queue service unreachable: the network module cannot be loaded: no ");
    }

    void pollsThroughTheModuleBesideIt()
    {
        QFETCH(bool, withModules);
        QFETCH(QByteArray, expected);

        ScriptedHttpServer server([](const QByteArray&) -> CannedReply {
            return {httpResponse(200, R"({"wait": ["1", "2"], "done": []})")};
        });
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("bin"));
        QVERIFY(QFile::copy(ORDER_BOARD, root.filePath("bin/order-board")));
        if (withModules) {
            const QString modules = root.filePath("lib/order-board/modules");
            QVERIFY(QDir().mkpath(modules));
            QVERIFY(QFile::copy(NETWORK_MODULE, modules + "/liborder-board-network.so"));
        }
        BuiltBoard board(root.filePath("bin/order-board"),
                         {"--url", server.url().toString(), "--period", "1", "--live"}, root.path());
        const QString failure = board.startFailure();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Asks for two occurrences, since a single one would also fit a board that polled once and
        // stopped. The state check after it then catches a board that logged twice and exited.
        QTRY_VERIFY2_WITH_TIMEOUT(board.log.count(expected) >= 2, board.log, 10000);
        QCOMPARE(board.process.state(), QProcess::Running);
        if (!withModules)
            QVERIFY2(board.log.contains("live updates unavailable: the network module cannot be loaded"), board.log);
    }
};

QTEST_MAIN(NetworkModuleTest)
#include "network_module_test.moc"
