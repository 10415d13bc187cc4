#include "null_sink_sound_server.h"
#include "scripted_http_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The libraries that make sound, none of which a board that makes none may map.
const QStringList soundLibraries{"liborder-board-sound", "libQt6Multimedia", "libpulse", "libespeak-ng"};

QStringList mappedSoundLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {"unreadable maps"};
    const QString mapped = QString::fromUtf8(maps.readAll());
    QStringList found;
    for (const QString& library : soundLibraries) {
        if (mapped.contains("/" + library))
            found << library;
    }
    return found;
}

}  // namespace

// The built board, as installed beside its sound module, polling a real local server and
// heard through a null sink: the module is loaded only when the board is to make a sound,
// from the start or once the staff page turns the chime on.
class BoardSoundModuleTest : public HearingTest {
    Q_OBJECT

private slots:
    void loadsSoundOnlyToMakeIt_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("staffSettings");  // sent on the stream, "{}" for none
        QTest::addColumn<bool>("chimes");

        QTest::newRow("no sound option") << QStringList{} << QByteArray("{}") << false;
        QTest::newRow("--chime") << QStringList{"--chime"} << QByteArray("{}") << true;
        QTest::newRow("the staff page turns the chime on")
            << QStringList{"--settings-from-service"} << QByteArray(R"({"chime": true})") << true;
    }

    void loadsSoundOnlyToMakeIt()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, staffSettings);
        QFETCH(bool, chimes);

        QByteArray ready = R"("5")";
        ScriptedHttpServer server([&](const QByteArray& path) -> CannedReply {
            if (path == "/api/v1/queue/events")
                return {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: "
                               R"({"wait": [], "done": ["5"], "settings": )" + staffSettings + "}\n\n",
                        .keepOpen = true};
            return {httpResponse(200, R"({"wait": [], "done": [)" + ready + "]}")};
        });
        QTemporaryDir config;
        QProcess board;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        // Found where it is installed beside the binary, not on the tests' plugin path.
        environment.remove("QT_PLUGIN_PATH");
        board.setProcessEnvironment(environment);
        board.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&board, &QProcess::readyRead, this, [&] { log += board.readAll(); });
        board.start(ORDER_BOARD, arguments + QStringList{"--url", server.url().toString(), "--period", "1"});
        QVERIFY2(board.waitForStarted(), qPrintable(board.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("_closedOrders: 1"), log, 10000);
        if (arguments.contains("--settings-from-service"))
            QTRY_VERIFY2_WITH_TIMEOUT(log.contains("settings from the queue service taken"), log, 5000);

        const auto from = _sound->mark();
        ready = R"("5", "6")";
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("_closedOrders: 2"), log, 5000);
        QTest::qWait(1700);
        const RecordedSound heard = _sound->since(from);
        const QStringList mapped = mappedSoundLibraries(board.processId());
        board.terminate();
        QVERIFY(board.waitForFinished(5000));

        if (chimes) {
            QVERIFY2(heard.peak > 0.2 && heard.soundSeconds > 0.8, log);
            QCOMPARE(mapped, soundLibraries.first(3));
        } else {
            QCOMPARE(heard.peak, 0.0);
            QCOMPARE(mapped, QStringList());
        }
    }
};

QTEST_MAIN(BoardSoundModuleTest)
#include "board_sound_module_test.moc"
