#include "sound/chime_sound.h"
#include "sound/sound_queue.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logLines << message;
}

}  // namespace

// Each case runs in a process of its own (see CMakeLists.txt): the audio system is set up
// once per process.
class SoundWithoutOutputTest : public QObject {
    Q_OBJECT

private slots:
    // With PULSE_SERVER naming a server that is not there.
    void saysSoOnceAndStaysSilent()
    {
        qInstallMessageHandler(captureLog);
        QElapsedTimer clock;
        clock.start();
        SoundQueue queue("chime");
        for (int i = 0; i < 3; ++i)
            queue.play(chimeSound::pcm());
        QTest::qWait(200);
        QVERIFY2(clock.elapsed() < 2000, "the queue waited for audio that is not there");
        QTRY_COMPARE(logLines.filter("chime"), QStringList{"chime silent: no audio output"});
    }

    // A sound server that takes the connection and never answers.
    void aServerThatNeverAnswersHoldsNothingUp()
    {
        QTemporaryDir folder;
        QLocalServer mute;
        QVERIFY(mute.listen(folder.filePath("native")));
        qputenv("PULSE_SERVER", ("unix:" + mute.fullServerName()).toUtf8());
        QElapsedTimer clock;
        clock.start();
        {
            SoundQueue queue("chime");
            queue.play(chimeSound::pcm());
            QTest::qWait(300);
            queue.play(chimeSound::pcm());
        }
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // Its thread, still waiting in the connect, is woken by the close: it must have said so
        // before the test ends, not while the test's log is being torn down.
        qInstallMessageHandler(captureLog);
        mute.close();
        QTRY_VERIFY(logLines.contains("chime silent: no audio output"));
    }
};

QTEST_GUILESS_MAIN(SoundWithoutOutputTest)
#include "sound_without_output_test.moc"
