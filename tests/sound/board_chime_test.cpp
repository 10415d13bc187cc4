#include "heard_answer.h"

#include <QTest>

using namespace std::chrono_literals;

// The board with --chime, polling a real local server, heard through a null sink.
class BoardChimeTest : public HearingTest {
    Q_OBJECT

private slots:
    void chimesForNewlyReadyOnly_data()
    {
        QTest::addColumn<std::optional<QStringList>>("before");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("chimes");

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

        // Long enough for the whole chime, and for a second one to begin if the later
        // polls of the same answer rang it again.
        RecordedSound sound;
        hearAnswer(*_sound, {.chime = true}, before, answer, chimes ? 1700ms : 800ms, sound);
        if (QTest::currentTestFailed())
            return;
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
