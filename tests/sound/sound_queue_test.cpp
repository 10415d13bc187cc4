#include "null_sink_sound_server.h"
#include "sound/chime_sound.h"
#include "sound/sound_format.h"
#include "sound/sound_queue.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

namespace {

// A plain tone, quieter than the chime.
QByteArray tone(double seconds)
{
    const int count = int(seconds * soundFormat::sampleRate);
    QByteArray pcm(count * soundFormat::bytesPerSample, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / soundFormat::sampleRate;
        qToLittleEndian(qint16(std::lround(0.3 * 32767 * std::sin(2 * std::numbers::pi * 440 * t))), out + i);
    }
    return pcm;
}

// Log lines, as the sound thread writes them.
QMutex logMutex;
QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const QMutexLocker hold(&logMutex);
    logLines << message;
}

QStringList loggedSoFar()
{
    const QMutexLocker hold(&logMutex);
    return logLines;
}

QByteArray describe(const RecordedSound& sound)
{
    QByteArray text = "peak " + QByteArray::number(sound.peak) + ", spans";
    for (const SoundSpan& span : sound.spans)
        text += " " + QByteArray::number(span.start, 'f', 2) + "-" + QByteArray::number(span.end, 'f', 2);
    return text;
}

}  // namespace

// The sound queue against a PulseAudio server of the test's own, heard through its null sink.
class SoundQueueTest : public QObject {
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

    // Under load the last test's sound may still be draining from the server's buffers.
    void init()
    {
        QTRY_VERIFY_WITH_TIMEOUT(record([] {}, 300).peak == 0.0, 10000);
    }

    void playsOneShortChime()
    {
        SoundQueue queue("chime");
        const RecordedSound sound = record([&] { queue.play(chimeSound::pcm()); }, 1800);
        QVERIFY2(sound.seconds > 1.7, "the recording did not run");
        QVERIFY2(sound.peak > 0.2 && sound.peak < 0.9, describe(sound));
        QVERIFY2(sound.soundSeconds > 0.8 && sound.soundSeconds < 1.5, describe(sound));
        QCOMPARE(sound.spans.size(), 1);
    }

    // A turn taken first plays first, even when its sound comes later; then the next, whole
    // and apart, never over it.
    void soundsPlayInTurnOneAfterAnother()
    {
        SoundQueue queue("chime");
        const RecordedSound sound = record(
            [&] {
                const SoundQueue::Turn first = queue.takeTurn();
                queue.play(chimeSound::pcm());
                QTest::qWait(400);
                queue.playInTurn(first, tone(0.6));
            },
            3500);
        QVERIFY2(sound.spans.size() == 2, describe(sound));
        const SoundSpan toneSpan = sound.spans[0];
        const SoundSpan chimeSpan = sound.spans[1];
        QVERIFY2(toneSpan.start > 0.35 && std::abs(toneSpan.length() - 0.6) < 0.05, describe(sound));
        QVERIFY2(chimeSpan.start - toneSpan.end > 0.45, describe(sound));
        QVERIFY2(chimeSpan.length() > 0.8 && chimeSpan.length() < 1.5, describe(sound));
        QVERIFY2(sound.peak < 0.9, describe(sound));
    }

    // A rush: far more than half a minute of sound at once. The oldest waiting ones go, and
    // the log says how many.
    void aBacklogOverHalfAMinuteDropsTheOldest()
    {
        qInstallMessageHandler(captureLog);
        {
            SoundQueue queue("speech");
            for (int i = 0; i < 6; ++i)
                queue.play(tone(10));
            const QRegularExpression dropped(R"(^speech behind by more than 30 s: dropped (\d) sound\(s\) not yet played$)");
            QTRY_VERIFY_WITH_TIMEOUT(!loggedSoFar().filter(dropped).isEmpty(), 10000);
            QTest::qWait(200);
            int droppedInAll = 0;
            for (const QString& line : loggedSoFar().filter(dropped))
                droppedInAll += dropped.match(line).captured(1).toInt();
            // 60 s of sound: one or none may already be playing, and at most 30 s may wait.
            QVERIFY2(droppedInAll == 2 || droppedInAll == 3, qPrintable(loggedSoFar().join('\n')));
        }
        qInstallMessageHandler(nullptr);
    }

    void staysQuietUntilPlayed()
    {
        SoundQueue queue("chime");
        const RecordedSound sound = record([] {}, 600);
        QVERIFY2(sound.seconds > 0.5, "the recording did not run");
        QCOMPARE(sound.peak, 0.0);
    }
};

QTEST_GUILESS_MAIN(SoundQueueTest)
#include "sound_queue_test.moc"
