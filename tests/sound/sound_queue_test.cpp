#include "null_sink_sound_server.h"
#include "sound/chime.h"

#include <QTest>

#include <functional>

#include <memory>

class ChimeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NullSinkSoundServer> _server;

    RecordedSound record(const std::function<void()>& during, int ms)
    {
        const auto from = _server->mark();
        during();
        QTest::qWait(ms);
        return _server->since(from);
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<NullSinkSoundServer>();
        QVERIFY2(_server->failure().isEmpty(), qPrintable(_server->failure()));
    }

    void playsOneShortChime()
    {
        Chime chime;
        const RecordedSound sound = record([&] { chime.play(); }, 1800);
        QVERIFY2(sound.seconds > 1.7, "the recording did not run");
        QVERIFY2(sound.peak > 0.2 && sound.peak < 0.9, qPrintable(QString::number(sound.peak)));
        QVERIFY2(sound.soundSeconds > 0.8 && sound.soundSeconds < 1.5, qPrintable(QString::number(sound.soundSeconds)));
    }

    void playingAgainRestartsRatherThanOverlaps()
    {
        Chime chime;
        const RecordedSound sound = record(
            [&] {
                chime.play();
                QTest::qWait(300);
                chime.play();
            },
            1800);
        QVERIFY2(sound.peak < 0.9, qPrintable(QString::number(sound.peak)));
        // The second start cuts the first short: 0.3 s of it, then one whole chime.
        QVERIFY2(sound.soundSeconds > 1.2 && sound.soundSeconds < 1.5 + 0.3,
                 qPrintable(QString::number(sound.soundSeconds)));
    }

    void staysQuietUntilPlayed()
    {
        Chime chime;
        const RecordedSound sound = record([] {}, 600);
        QVERIFY2(sound.seconds > 0.5, "the recording did not run");
        QCOMPARE(sound.peak, 0.0);
    }
};

QTEST_GUILESS_MAIN(ChimeTest)
#include "chime_test.moc"
