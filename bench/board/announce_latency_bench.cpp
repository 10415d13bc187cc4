// How soon an order is heard: from the answer that makes it newly ready to the first sound of
// its phrase in the recording of a null sink, with the real board, sound queue and speech
// engine. Also how long the engine takes to make one phrase.
//
//   QT_PLUGIN_PATH=BUILD_DIR/lib/order-board/modules announce_latency_bench [--answers N] [--voice NAME] [--chime]
#include "fake_window_shell.h"
#include "null_sink_sound_server.h"
#include "page/main_page.h"
#include "sound/sound_format.h"
#include "speech/espeak_engine.h"
#include "speech/spoken_entry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

void wait(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* what, std::vector<double> figures, const char* unit)
{
    if (figures.empty()) {
        std::printf("%-34s no figures\n", what);
        return;
    }
    std::sort(figures.begin(), figures.end());
    std::printf("%-34s median %7.1f %s, min %7.1f, max %7.1f over %zu\n", what, figures[figures.size() / 2], unit,
                figures.front(), figures.back(), figures.size());
}

struct MakingTimes {
    std::vector<double> synthesis;   // ms
    std::vector<double> conversion;  // ms, to the sound queue's rate
};

// How long the default phrase for an order takes to make, each time.
MakingTimes makingTimes(const QString& voice, int count)
{
    QString why;
    EspeakEngine* engine = EspeakEngine::instance(why);
    const auto language = engine ? engine->voiceLanguage(voice) : std::nullopt;
    if (!language) {
        std::fprintf(stderr, "no speech engine: %s\n", qPrintable(why));
        return {};
    }
    MakingTimes times;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        const std::vector<qint16> samples =
            engine->synthesize(voice, phraseMarkup("Buyurtma {number} tayyor", std::to_string(100 + i * 37), *language));
        times.synthesis.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        soundFormat::pcmFrom(samples, engine->sampleRate());
        times.conversion.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption answers("answers", "Answers that bring one newly ready order each.", "N", "10");
    const QCommandLineOption voice("voice", "Voice to speak in.", "NAME", "uz");
    const QCommandLineOption chime("chime", "Chime before each phrase.");
    parser.addOptions({answers, voice, chime});
    parser.process(app);

    const NullSinkSoundServer sound;
    if (!sound.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(sound.failure()));
        return 1;
    }
    const MakingTimes making = makingTimes(parser.value(voice), 20);
    report("synthesis of one phrase", making.synthesis, "ms");
    report("its conversion to 44.1 kHz", making.conversion, "ms");

    FakeWindowShell shell;
    // Polls fail at once and never matter: the answers are handed to the page directly.
    MainPage page(shell, {.polling = {.queueUrl = QUrl("http://127.0.0.1:9/"), .period = 3600s},
                          .chime = parser.isSet(chime),
                          .announce = {.enabled = true, .voice = parser.value(voice)}});
    QStringList ready{"1"};
    page.showOrders({}, ready);  // the first answer: nothing is new to it
    wait(1s);

    std::vector<double> latencies;
    std::vector<double> lengths;
    // The phrase is the last sound of each answer.
    for (int i = 0; i < parser.value(answers).toInt(); ++i) {
        const auto from = sound.mark();
        ready.prepend(QString::number(100 + i * 37));
        page.showOrders({}, ready);
        wait(parser.isSet(chime) ? 6s : 4s);
        const RecordedSound heard = sound.since(from);
        const auto expected = parser.isSet(chime) ? 2 : 1;
        if (heard.spans.size() != expected) {
            std::fprintf(stderr, "answer %d: %lld sounds heard, %d expected\n", i, qlonglong(heard.spans.size()),
                         expected);
            continue;
        }
        latencies.push_back(heard.spans.last().start * 1000);
        lengths.push_back(heard.spans.last().length());
    }
    report("answer to the phrase's first sound", latencies, "ms");
    report("phrase heard for", lengths, "s");
    return 0;
}
