#include "fake_window_shell.h"
#include "null_sink_sound_server.h"
#include "page/main_page.h"
#include "scripted_http_server.h"

#include <QTest>

#include <memory>
#include <optional>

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

QByteArray queueDocument(const QStringList& ready)
{
    return R"({"wait": ["1"], "done": [")" + ready.join(R"(", ")").toUtf8() + R"("]})";
}

QByteArray describe(const RecordedSound& sound)
{
    QByteArray text = "sounds heard:";
    for (const SoundSpan& span : sound.spans)
        text += " " + QByteArray::number(span.start, 'f', 2) + "-" + QByteArray::number(span.end, 'f', 2);
    return text;
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<QStringList>)

// The board with --announce, polling a real local server, heard through a null sink: each
// sound is a stretch of the recording between silences.
class BoardSpeechTest : public QObject {
    Q_OBJECT

    std::unique_ptr<NullSinkSoundServer> _sound;

private slots:
    void initTestCase()
    {
        _sound = std::make_unique<NullSinkSoundServer>();
        QVERIFY2(_sound->failure().isEmpty(), qPrintable(_sound->failure()));
    }

    void onePhrasePerNewlyReadyEntry_data()
    {
        QTest::addColumn<std::optional<QStringList>>("before");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("chimes");
        QTest::addColumn<Heard>("heard");

        const auto after = [](const QStringList& earlier) { return std::optional<QStringList>(earlier); };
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

        QStringList ready = before.value_or(answer);
        ScriptedHttpServer server(
            [&](const QByteArray&) { return CannedReply{httpResponse(200, queueDocument(ready))}; });
        FakeWindowShell shell;
        auto from = _sound->mark();
        MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = 100ms},
                              .chime = chimes,
                              .announce = {.enabled = true}});
        QTRY_COMPARE(page.closedOrders(), ready);
        if (before) {
            // Polls go on with the same answer, quietly, until the next one is served.
            QTest::qWait(300);
            from = _sound->mark();
            ready = answer;
            QTRY_COMPARE(page.closedOrders(), answer);
        }
        // Long enough for every sound expected and the silence after it, and for one more to
        // begin if the later polls of the same answer brought any.
        double wait = 2.5;
        for (const Expected& sound : heard)
            wait += sound.longest + 0.6;
        QTest::qWait(int(wait * 1000));

        const RecordedSound sound = _sound->since(from);
        QVERIFY2(sound.spans.size() == heard.size(), describe(sound));
        for (qsizetype i = 0; i < heard.size(); ++i) {
            const double length = sound.spans[i].length();
            QVERIFY2(length >= heard[i].shortest && length <= heard[i].longest, describe(sound));
        }
    }
};

QTEST_MAIN(BoardSpeechTest)
#include "board_speech_test.moc"
