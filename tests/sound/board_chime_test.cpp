#include "fake_window_shell.h"
#include "null_sink_sound_server.h"
#include "page/main_page.h"
#include "scripted_http_server.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

QByteArray queueDocument(const QStringList& ready)
{
    return R"({"wait": ["1"], "done": [")" + ready.join(R"(", ")").toUtf8() + R"("]})";
}

}  // namespace

// The board with --chime, polling a real local server, heard through a null sink.
class BoardChimeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NullSinkSoundServer> _sound;

private slots:
    void initTestCase()
    {
        _sound = std::make_unique<NullSinkSoundServer>();
        QVERIFY2(_sound->failure().isEmpty(), qPrintable(_sound->failure()));
    }

    void chimesForNewlyReadyOnly_data()
    {
        QTest::addColumn<std::optional<QStringList>>("before");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("chimes");

        const auto after = [](const QStringList& earlier) { return std::optional<QStringList>(earlier); };
        QTest::newRow("the first answer after start") << std::optional<QStringList>() << QStringList{"5", "6"} << false;
        QTest::newRow("a newly ready number") << after({"5"}) << QStringList{"5", "6"} << true;
        QTest::newRow("several at once, one chime") << after({"5"}) << QStringList{"8", "5", "6", "7"} << true;
        QTest::newRow("nothing new") << after({"5", "6"}) << QStringList{"6", "5"} << false;
        QTest::newRow("a number leaves") << after({"5", "6"}) << QStringList{"6"} << false;
    }

    void chimesForNewlyReadyOnly()
    {
        QFETCH(std::optional<QStringList>, before);
        QFETCH(QStringList, answer);
        QFETCH(bool, chimes);

        QStringList ready = before.value_or(answer);
        ScriptedHttpServer server(
            [&](const QByteArray&) { return CannedReply{httpResponse(200, queueDocument(ready))}; });
        FakeWindowShell shell;
        auto from = _sound->mark();
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = 100ms}, .chime = true});
        QTRY_COMPARE(page.closedOrders(), ready);
        if (before) {
            // Polls go on with the same answer, quietly, until the next one is served.
            QTest::qWait(300);
            from = _sound->mark();
            ready = answer;
            QTRY_COMPARE(page.closedOrders(), answer);
        }
        // Long enough for the whole chime, and for a second one to begin if the later
        // polls of the same answer rang it again.
        QTest::qWait(chimes ? 1700 : 800);
        const RecordedSound sound = _sound->since(from);
        const QByteArray figures = QByteArray("peak ") + QByteArray::number(sound.peak) + ", sound "
                                   + QByteArray::number(sound.soundSeconds) + " s";
        if (chimes) {
            QVERIFY2(sound.peak > 0.2, figures);
            QVERIFY2(sound.soundSeconds > 0.8 && sound.soundSeconds < 1.5, figures);
        } else {
            QVERIFY2(sound.peak == 0, figures);
        }
    }
};

QTEST_MAIN(BoardChimeTest)
#include "board_chime_test.moc"
