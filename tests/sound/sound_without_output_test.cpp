#include "sound/chime.h"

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
class ChimeWithoutOutputTest : public QObject {
    Q_OBJECT

private slots:
    // With PULSE_SERVER naming a server that is not there.
    void saysSoOnceAndStaysSilent()
    {
        qInstallMessageHandler(captureLog);
        QElapsedTimer clock;
        clock.start();
        Chime chime;
        for (int i = 0; i < 3; ++i)
            chime.play();
        QTest::qWait(200);
        QVERIFY2(clock.elapsed() < 2000, "the chime waited for audio that is not there");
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
            Chime chime;
            chime.play();
            QTest::qWait(300);
            chime.play();
        }
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(ChimeWithoutOutputTest)
#include "chime_without_output_test.moc"
