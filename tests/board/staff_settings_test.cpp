#include "fake_window_shell.h"
#include "page/main_page.h"
#include "page/order_panel.h"
#include "queue_client.h"
#include "service_process.h"
#include "settings/live_board_settings.h"
#include "settings/settings_reader.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

QUrl queueUrl(int port)
{
    return {QStringLiteral("http://127.0.0.1:%1/api/v1/queue").arg(port)};
}

// Far longer than the test: what changes came through the stream.
constexpr auto noPollInSight = 60s;
// Generous for a loaded machine; the figure itself comes from the benchmark.
constexpr int wellWithinTime = 5000;

// The settings as read at start from this command line and config file.
BoardSettings started(const QStringList& arguments, const QByteArray& config)
{
    QTemporaryDir home;
    const QString path = home.filePath("order-board.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    const SettingsOutcome outcome = readBoardSettings(QStringList{"order-board"} + arguments, path);
    if (const auto* exit = std::get_if<SettingsExit>(&outcome))
        qFatal("%s", qPrintable(exit->text));
    return std::get<BoardSettings>(outcome);
}

}  // namespace

// The staff page's settings on a board with --settings-from-service: laid between the config
// file and the command line, on screen at once, and a bad set changes nothing.
class StaffSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void precedence_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("staff");  // the ready-label the staff page set, or empty for none
        QTest::addColumn<QString>("shown");

        QTest::newRow("default") << QStringList{} << QByteArray() << "" << "Tayyor";
        QTest::newRow("file over default") << QStringList{} << QByteArray("ready-label=Fayl\n") << "" << "Fayl";
        QTest::newRow("staff page over file") << QStringList{} << QByteArray("ready-label=Fayl\n") << "Sahifa"
                                              << "Sahifa";
        QTest::newRow("command line over staff page")
            << QStringList{"--ready-label", "Buyruq"} << QByteArray("ready-label=Fayl\n") << "Sahifa" << "Buyruq";
    }

    void precedence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, config);
        QFETCH(QString, staff);
        QFETCH(QString, shown);

        LiveBoardSettings live(started(arguments, config));
        LiveBoardSettings::StaffValues values{{"scale", "2"}};
        if (!staff.isEmpty())
            values.emplace_back("ready-label", staff.toStdString());
        const auto next = live.take(values);
        QVERIFY(next);
        QCOMPARE(next->readyLabel, shown);
        QCOMPARE(next->scale, 2.0);
        QVERIFY2(!live.take(values), "the same values again change nothing");
    }

    // The wait estimate is switched on the staff page, unless the command line said.
    void showWaitFromTheStaffPage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("shown");

        QTest::newRow("switched on") << QStringList{} << "true" << true;
        QTest::newRow("switched off") << QStringList{} << "false" << false;
        QTest::newRow("command line over staff page") << QStringList{"--show-wait"} << "false" << true;
    }

    void showWaitFromTheStaffPage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, staff);
        QFETCH(bool, shown);
        LiveBoardSettings live(started(arguments, {}));
        const auto next = live.take({{"show-wait", staff.toStdString()}, {"minutes-label", "min"}});
        QVERIFY(next);
        QCOMPARE(next->showWait, shown);
        QCOMPARE(next->minutesLabel, QStringLiteral("min"));
    }

    // One refused value, or one the board keeps for itself, and the set is not taken.
    void refusedSetChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");

        QTest::newRow("bad colour") << "ready-color" << "green"
                                    << "settings from the queue service ignored: ready-color: expected #RRGGBB";
        QTest::newRow("the board's own") << "url" << "http://10.0.0.9/"
                                         << "settings from the queue service ignored: url: it is set on the board";
        QTest::newRow("unknown voice") << "voice" << "martian"
                                       << "settings from the queue service ignored: --voice: unknown voice";
    }

    void refusedSetChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, line);
        LiveBoardSettings live(started({"--announce"}, {}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(line)));
        QVERIFY(!live.take({{"ready-label", "Olib keting"}, {name.toStdString(), value.toStdString()}}));
        // A later good set is taken as a whole.
        QTest::ignoreMessage(QtInfoMsg, "settings from the queue service taken");
        const auto next = live.take({{"ready-label", "Olib keting"}});
        QVERIFY(next);
        QCOMPARE(next->readyLabel, QStringLiteral("Olib keting"));
    }

    // Against the real service: a PUT is on screen without a restart, a removed key goes back
    // to the board's own value, and a board without the option never asks. The service knows
    // the boards' reads and which of them follows its settings.
    void staffChangesShowAtOnce()
    {
        QTemporaryDir data;
        ServiceProcess service(on_free_port(data.filePath("queue.sqlite3")));
        QVERIFY(service.start());
        QueueClient staff(service.port());
        QCOMPARE(staff.add("A17").status, 201);
        const auto boardState = [&staff] {
            return nlohmann::json::parse(staff.send("GET", "/api/v1/board-state", "", {}).body.toStdString());
        };
        staff.queue();
        QCOMPARE(boardState()["up_to_date"].get<bool>(), false);  // the staff's own read is not the board's

        FakeWindowShell plainShell;
        MainPage plain(plainShell, {.polling = {.queueUrl = queueUrl(service.port()), .period = noPollInSight},
                                    .live = true});
        QTRY_COMPARE_WITH_TIMEOUT(plain.openedOrders(), QStringList{"A17"}, wellWithinTime);
        QTRY_COMPARE_WITH_TIMEOUT(boardState()["up_to_date"].get<bool>(), true, wellWithinTime);
        QCOMPARE(boardState()["follows_settings"].get<bool>(), false);
        FakeWindowShell shell;
        BoardSettings settings = started({"--preparing-label", "Buyruq"}, {});
        settings.polling = {.queueUrl = queueUrl(service.port()), .period = noPollInSight};
        settings.fromService = true;
        MainPage page(shell, settings);
        QTRY_COMPARE_WITH_TIMEOUT(boardState()["follows_settings"].get<bool>(), true, wellWithinTime);

        const httplib::Headers json{{"Content-Type", "application/json"}};
        const std::string change = R"({"ready-label": "Olib keting", "ready-color": "#1B5E20",
                                       "preparing-label": "Sahifa", "scale": 1.5})";
        QCOMPARE(staff.send("PUT", "/api/v1/settings", change, json).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(page.readyPanel()->label()->text(), QStringLiteral("Olib keting"), wellWithinTime);
        QCOMPARE(page.readyPanel()->palette().color(QPalette::Window), QColor(0x1B, 0x5E, 0x20));
        QCOMPARE(page.readyPanel()->label()->font().pixelSize(), 48);
        QCOMPARE(page.preparingPanel()->label()->text(), QStringLiteral("Buyruq"));
        QCOMPARE(page.openedOrders(), QStringList{"A17"});

        QCOMPARE(staff.send("PUT", "/api/v1/settings", R"({"ready-label": null})", json).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(page.readyPanel()->label()->text(), QStringLiteral("Tayyor"), wellWithinTime);
        QCOMPARE(page.readyPanel()->palette().color(QPalette::Window), QColor(0x1B, 0x5E, 0x20));

        QCOMPARE(plain.readyPanel()->label()->text(), QStringLiteral("Tayyor"));
        QCOMPARE(plain.readyPanel()->label()->font().pixelSize(), 32);
    }
};

QTEST_MAIN(StaffSettingsTest)
#include "staff_settings_test.moc"
