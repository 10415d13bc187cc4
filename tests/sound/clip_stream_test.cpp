/*
 * Drives the stream by hand, without an audio device: tests put sounds under turn numbers and read
 * back what would play. Silence follows each sound, and a missing turn holds back the later ones.
 * Letters standing for turns make order, gaps and drops visible in one string. put() returns how
 * many sounds it dropped to stay within the limit.
 */
#include "sound/clip_stream.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Turn = ClipStream::Turn;

constexpr qint64 gap = 2;
constexpr qint64 limit = 10;

// A sound of `length` bytes, each byte its name, so what is read shows what played.
QByteArray sound(char name, qsizetype length = 3)
{
    return QByteArray(length, name);
}

// All the stream gives now; silence shown as '.'.
QByteArray played(ClipStream& stream)
{
    QByteArray all = stream.readAll();
    // Gaps are zero bytes, which no sound here contains since each is filled with a letter.
    all.replace('\0', '.');
    return all;
}

}  // namespace

// The stream the audio sink pulls from: sounds in their turns, apart, within the backlog limit.
class ClipStreamTest : public QObject {
    Q_OBJECT

private slots:
    void turnsPlayInOrder_data()
    {
        QTest::addColumn<QList<Turn>>("arrival");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("in order") << QList<Turn>{0, 1, 2} << QByteArray("aaa..bbb..ccc..");
        QTest::newRow("the last first") << QList<Turn>{2, 1, 0} << QByteArray("aaa..bbb..ccc..");
        QTest::newRow("the first missing: nothing yet") << QList<Turn>{1, 2} << QByteArray();
        QTest::newRow("a gap in the middle stops there") << QList<Turn>{0, 2} << QByteArray("aaa..");
    }

    void turnsPlayInOrder()
    {
        QFETCH(QList<Turn>, arrival);
        QFETCH(QByteArray, expected);

        // With a limit of 100 these nine bytes at most drop nothing, so order alone decides.
        ClipStream stream(gap, 100);
        for (const Turn turn : arrival)
            stream.put(turn, sound(char('a' + turn)));
        // Asked before reading, which drains the stream; sounds held back by a missing turn are
        // not counted.
        QCOMPARE(stream.bytesAvailable(), expected.size());
        QCOMPARE(played(stream), expected);
    }

    void aLateSoundPlaysInItsTurnAfterAPause()
    {
        ClipStream stream(gap, 100);
        stream.put(1, sound('b'));
        QCOMPARE(played(stream), QByteArray());
        stream.put(0, sound('a'));
        stream.put(2, QByteArray());  // nothing to say for this turn
        // Turn 2 had to be filled, or this one would wait; being empty, it adds no gap either.
        stream.put(3, sound('d'));
        QCOMPARE(played(stream), QByteArray("aaa..bbb..ddd.."));
        stream.put(1, sound('x'));  // a turn long past
        QCOMPARE(played(stream), QByteArray());
    }

    void readsInAnySizeOfChunk()
    {
        ClipStream stream(gap, 100);
        stream.put(0, sound('a', 5));
        stream.put(1, sound('b', 1));
        QByteArray all;
        // In twos, the third pair is the last a with a silent byte, the fourth a silent byte with
        // b.
        while (stream.bytesAvailable() > 0)
            all += stream.read(2);
        QCOMPARE(all.replace('\0', '.'), QByteArray("aaaaa..b.."));
    }

    void saysWhenThereIsSomethingToPlay()
    {
        ClipStream stream(gap, 100);
        QSignalSpy ready(&stream, &QIODevice::readyRead);
        stream.put(1, sound('b'));
        QCOMPARE(ready.count(), 0);
        // Makes both sounds playable, yet signals once.
        stream.put(0, sound('a'));
        QCOMPARE(ready.count(), 1);
    }

    void backlogOverTheLimitDropsTheOldestWaiting_data()
    {
        QTest::addColumn<QList<qsizetype>>("lengths");  // turns 0, 1, ... named a, b, ...
        QTest::addColumn<int>("readBefore");            // bytes played once the first has come
        QTest::addColumn<int>("dropped");               // by the last one
        QTest::addColumn<QByteArray>("expected");       // what plays after

        // Gaps do not count: 5 + 5 is just the limit of 10, though 14 bytes play.
        QTest::newRow("at the limit, nothing dropped") << QList<qsizetype>{5, 5} << 0 << 0 << QByteArray("aaaaa..bbbbb..");
        QTest::newRow("one over drops the oldest") << QList<qsizetype>{5, 5, 1} << 0 << 1 << QByteArray("bbbbb..c..");
        // 15 bytes wait, 12 without a, 9 without b.
        QTest::newRow("a long one drops two") << QList<qsizetype>{3, 3, 3, 6} << 0 << 2 << QByteArray("ccc..dddddd..");
        // a has begun, so only b, c and d count: 11 bytes, 6 once b goes.
        QTest::newRow("the one playing stays") << QList<qsizetype>{8, 5, 5, 1} << 1 << 1 << QByteArray("aaaaaaa..ccccc..d..");
        QTest::newRow("one longer than the limit drops itself") << QList<qsizetype>{11} << 0 << 1 << QByteArray();
    }

    void backlogOverTheLimitDropsTheOldestWaiting()
    {
        QFETCH(QList<qsizetype>, lengths);
        QFETCH(int, readBefore);
        QFETCH(int, dropped);
        QFETCH(QByteArray, expected);

        ClipStream stream(gap, limit);
        const Turn last = Turn(lengths.size() - 1);
        for (Turn turn = 0; turn < last; ++turn) {
            // No put before the last may drop anything, so the count checked below is the last
            // one's alone.
            QCOMPARE(stream.put(turn, sound(char('a' + turn), lengths[qsizetype(turn)])), 0);
            // Read before the next put, so that the first is already playing when others come to
            // wait.
            if (turn == 0)
                stream.read(readBefore);
        }
        QCOMPARE(stream.put(last, sound(char('a' + last), lengths.last())), dropped);
        QCOMPARE(played(stream), expected);
    }
};

QTEST_GUILESS_MAIN(ClipStreamTest)
#include "clip_stream_test.moc"
