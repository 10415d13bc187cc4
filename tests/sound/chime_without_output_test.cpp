/*
 * Plays a chime three times with no sound server to reach, and checks that this takes little time
 * and leaves a single log line about the chime.
 */
#include "sound/chime.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logLines << message;
}

}  // namespace

// Run with PULSE_SERVER naming a server that is not there.
class ChimeWithoutOutputTest : public QObject {
    Q_OBJECT

private slots:
    void saysSoOnceAndStaysSilent()
    {
        qInstallMessageHandler(captureLog);
        QElapsedTimer clock;
        clock.start();
        Chime chime;
        for (int i = 0; i < 3; ++i)
            chime.play();
        QTest::qWait(200);
        // The capture comes off before the checks, since a failing one returns at once.
        qInstallMessageHandler(nullptr);
        QVERIFY2(clock.elapsed() < 2000, "the chime waited for audio that is not there");
        QCOMPARE(logLines.filter("chime"), QStringList{"chime silent: no audio output"});
    }
};

QTEST_GUILESS_MAIN(ChimeWithoutOutputTest)
#include "chime_without_output_test.moc"
