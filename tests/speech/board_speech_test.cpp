#include "heard_answer.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// How long a sound of the board lasts, as heard: shortest and longest, in seconds.
struct Expected {
    double shortest;
    double longest;
};
using Heard = QList<Expected>;

// The default template in the Uzbek voice.
const Expected chime{0.8, 1.5};
const Expected saysSeven{1.1, 1.9};         // "Buyurtma yetti tayyor"
const Expected saysNineThousand{3.0, 4.5};  // "Buyurtma to'qqiz ming to'qqiz yuz to'qson to'qqiz tayyor"

QByteArray describe(const RecordedSound& sound)
{
    QByteArray text = "sounds heard:";
    for (const SoundSpan& span : sound.spans)
        text += " " + QByteArray::number(span.start, 'f', 2) + "-" + QByteArray::number(span.end, 'f', 2);
    return text;
}

}  // namespace

// The board with --announce, polling a real local server, heard through a null sink: each
// sound is a stretch of the recording between silences.
class BoardSpeechTest : public HearingTest {
    Q_OBJECT

private slots:
    void onePhrasePerNewlyReadyEntry_data()
    {
        QTest::addColumn<std::optional<QStringList>>("before");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("chimes");
        QTest::addColumn<Heard>("heard");

        QTest::newRow("the first answer after start") << std::optional<QStringList>() << QStringList{"5", "7"} << true
                                                      << Heard{};
        QTest::newRow("a newly ready number") << after({"5"}) << QStringList{"5", "7"} << false << Heard{saysSeven};
        QTest::newRow("several, in list order") << after({"5"}) << QStringList{"9999", "5", "7"} << false
                                                << Heard{saysNineThousand, saysSeven};
        QTest::newRow("the chime first") << after({"5"}) << QStringList{"5", "9999"} << true
                                         << Heard{chime, saysNineThousand};
        QTest::newRow("nothing new") << after({"5", "6"}) << QStringList{"6", "5"} << true << Heard{};
        QTest::newRow("a number leaves") << after({"5", "6"}) << QStringList{"6"} << true << Heard{};
    }

    void onePhrasePerNewlyReadyEntry()
    {
        QFETCH(std::optional<QStringList>, before);
        QFETCH(QStringList, answer);
        QFETCH(bool, chimes);
        QFETCH(Heard, heard);

        // Long enough for every sound expected and the silence after it, and for one more to
        // begin if the later polls of the same answer brought any.
        double listen = 2.5;
        for (const Expected& expected : heard)
            listen += expected.longest + 0.6;
        RecordedSound sound;
        hearAnswer(*_sound, {.chime = chimes, .announce = {.enabled = true}}, before, answer,
                   std::chrono::milliseconds(int(listen * 1000)), sound);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(sound.spans.size() == heard.size(), describe(sound));
        for (qsizetype i = 0; i < heard.size(); ++i) {
            const double length = sound.spans[i].length();
            QVERIFY2(length >= heard[i].shortest && length <= heard[i].longest, describe(sound));
        }
    }
};

QTEST_MAIN(BoardSpeechTest)
#include "board_speech_test.moc"
