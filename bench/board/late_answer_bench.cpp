// What a queue answer costs the board, from the service sending it on the live stream to the
// end of the repaint that shows it: a newer one, shown, against an older one, ignored, which
// must cost no repaint at all ("paints" counts the paint events each answer brought,
// "taken_us" the part of the time until the board had decided and, if shown, refilled its lists).
#include "page/main_page.h"
#include "paint_timed_application.h"
#include "scripted_http_server.h"
#include "shell/qt_window_shell.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The paints so far, and when the last one ended.
int paintsSoFar = 0;
Clock::time_point lastPaintEnd;

// Set once the board has taken an answer, shown or not: the lines it logs last for each.
bool answerTaken = false;

void noteTakenAnswers(QtMsgType, const QMessageLogContext&, const QString& line)
{
    answerTaken |= line.startsWith("_closedOrders: ") || line.startsWith("live update ignored: ");
}

// 50 numbers in each list; `shift` moves the ready list on by that many.
QByteArray queueEvent(int shift, quint64 version)
{
    QByteArray wait;
    QByteArray done;
    for (int i = 0; i < 50; ++i) {
        wait += (i ? ",\"A-" : "\"A-") + QByteArray::number(i) + '"';
        done += (i ? "," : "") + QByteArray::number(1000 + shift + i);
    }
    return "data: {\"wait\": [" + wait + "], \"done\": [" + done + "], \"version\": " + QByteArray::number(version)
           + "}\n\n";
}

// Sleeps between events rather than spinning, which would take the CPU from Qt's network thread.
void processUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void processFor(std::chrono::milliseconds time)
{
    QTimer over;
    over.setSingleShot(true);
    over.start(time);
    processUntil([&] { return !over.isActive(); });
}

void answerToPaint(benchmark::State& state)
{
    const bool older = state.range(0);
    constexpr quint64 shown = 1'000'000;
    ScriptedHttpServer server([](const QByteArray& path) -> CannedReply {
        if (path == "/api/v1/queue/events")
            return {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + queueEvent(0, shown),
                    .keepOpen = true};
        return {.raw = {}, .delayMs = 0, .hang = true};  // the stream alone brings the queue
    });
    qInstallMessageHandler(noteTakenAnswers);
    QtWindowShell shell;
    // Nothing else happens meanwhile: no poll comes or gives up, and no stale sign shows.
    MainPage page(shell, {.polling = {.queueUrl = server.url(),
                                      .period = std::chrono::hours(1),
                                      .answerTimeout = std::chrono::hours(1)},
                          .staleAfter = 0ms,
                          .live = true});
    page.resize(1200, 720);
    page.show();
    processUntil([&] { return page.closedOrders().size() == 50 && paintsSoFar > 0; });
    processFor(200ms);  // the first frames are painted and done with

    quint64 version = shown;
    int paints = 0;
    double takenSeconds = 0;
    for (auto _ : state) {
        version = older ? version - 1 : version + 1;
        answerTaken = false;
        const int paintsBefore = paintsSoFar;
        const Clock::time_point sent = Clock::now();
        server.sendToOpen(queueEvent(int(version % 2), version));
        processUntil([] { return answerTaken; });
        takenSeconds += std::chrono::duration<double>(Clock::now() - sent).count();
        QCoreApplication::processEvents();
        Clock::time_point done = Clock::now();
        if (!older) {
            processUntil([&] { return paintsSoFar > paintsBefore; });
            QCoreApplication::processEvents();
            done = lastPaintEnd;
        } else {
            processFor(10ms);  // untimed: a repaint asked for would come within this
        }
        paints += paintsSoFar - paintsBefore;
        state.SetIterationTime(std::chrono::duration<double>(done - sent).count());
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    // Of the time above, until the board has taken the answer (shown or ignored), before any paint.
    state.counters["taken_us"] = benchmark::Counter(takenSeconds * 1e6, benchmark::Counter::kAvgIterations);
    qInstallMessageHandler(nullptr);
}

}  // namespace

BENCHMARK(answerToPaint)
    ->ArgNames({"older"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PaintTimedApplication application(argc, argv);
    application.afterPaint = [] {
        ++paintsSoFar;
        lastPaintEnd = Clock::now();
    };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
