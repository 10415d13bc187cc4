// One whole poll cycle as the board runs it: the GET over loopback, decode, refill the
// lists, relayout and paint the board.
#include "page/main_page.h"
#include "page/queue_poll.h"
#include "queue/shown_entries.h"
#include "scripted_http_server.h"
#include "shell/qt_window_shell.h"

#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <array>

namespace {

// `shift` moves the ready list on by that many numbers: as many come as go.
QByteArray queueDocument(int count, int shift = 0)
{
    QByteArray wait;
    QByteArray done;
    for (int i = 0; i < count / 2; ++i) {
        wait += (i ? ",\"A-" : "\"A-") + QByteArray::number(i) + '"';
        done += (i ? "," : "") + QByteArray::number(1000 + shift + i);
    }
    return "{\"wait\": [" + wait + "], \"done\": [" + done + "]}";
}

QStringList toStringList(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

// Polls the two documents in turn, showing each as the board does.
void pollCycles(benchmark::State& state, const std::array<QByteArray, 2>& documents, bool highlighting)
{
    int answers = 0;
    ScriptedHttpServer server([&](const QByteArray&) {
        return CannedReply{httpResponse(200, documents[answers++ % 2])};
    });
    QNetworkAccessManager client;
    const PollSettings settings{.queueUrl = server.url()};
    QtWindowShell shell;
    MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = std::chrono::hours(1)},
                          .highlightReady = highlighting ? std::chrono::milliseconds(1h) : 0ms});
    page.resize(1200, 720);
    QImage frame(1200, 720, QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        QEventLoop loop;
        requestQueue(client, settings, &loop, [&](PollOutcome outcome) {
            if (const auto* answer = std::get_if<queue::QueueLists>(&outcome)) {
                const queue::ShownLists shown = queue::shownLists(*answer);
                page.showOrders(toStringList(shown.wait), toStringList(shown.done));
            }
            loop.quit();
        });
        loop.exec();
        page.layout()->activate();
        page.render(&frame);
    }
}

// With highlighting on, answers alternate so that three ready numbers are new in each and
// stay highlighted; with it off they alternate all the same, so only the highlighting differs.
void pollCycle(benchmark::State& state)
{
    pollCycles(state, {queueDocument(int(state.range(0))), queueDocument(int(state.range(0)), 3)}, state.range(1));
    state.counters["numbers"] = double(state.range(0));
}

// A service gone wrong sends one order number of 7 MiB, under the 8 MiB cap on an answer.
std::array<QByteArray, 2> hugeEntryDocuments()
{
    const QByteArray huge = '"' + QByteArray(qsizetype{7} * 1024 * 1024, '7') + '"';
    return {R"({"wait": [)" + huge + R"(, 12], "done": [13]})", R"({"wait": [12, )" + huge + R"(], "done": []})"};
}

// The whole cycle; the server, in this process and on this thread, adds the cost of sending.
void pollCycleHugeEntry(benchmark::State& state)
{
    pollCycles(state, hugeEntryDocuments(), false);
}

// A thousand order numbers of 7 kB each.
std::array<QByteArray, 2> longEntriesDocuments()
{
    QByteArray entries;
    for (int i = 0; i < 1000; ++i)
        entries += (i ? R"(,")" : R"(")") + QByteArray::number(i) + QByteArray(7000, '7') + '"';
    return {R"({"wait": [)" + entries + R"(], "done": []})", R"({"wait": [], "done": [)" + entries + "]}"};
}

void pollCycleLongEntries(benchmark::State& state)
{
    pollCycles(state, longEntriesDocuments(), false);
}

// The board's own part once the bytes are in: decode, make fit to paint, lay out and paint.
void answerShown(benchmark::State& state, const std::array<QByteArray, 2>& documents)
{
    QtWindowShell shell;
    MainPage page(shell, {.polling = {.queueUrl = QUrl("http://127.0.0.1:9/"), .period = std::chrono::hours(1)}});
    page.resize(1200, 720);
    QImage frame(1200, 720, QImage::Format_ARGB32_Premultiplied);
    int answers = 0;
    for (auto _ : state) {
        const QByteArray& body = documents[answers++ % 2];
        const auto decoded = queue::decodeQueueAnswer({body.constData(), std::size_t(body.size())}, "text/plain");
        const queue::ShownLists shown = queue::shownLists(std::get<queue::QueueLists>(decoded));
        page.showOrders(toStringList(shown.wait), toStringList(shown.done));
        page.layout()->activate();
        page.render(&frame);
    }
}

void answerShownHugeEntry(benchmark::State& state)
{
    answerShown(state, hugeEntryDocuments());
}

void answerShownLongEntries(benchmark::State& state)
{
    answerShown(state, longEntriesDocuments());
}

}  // namespace

BENCHMARK(pollCycle)
    ->ArgNames({"numbers", "highlight"})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(pollCycleHugeEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(pollCycleLongEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(answerShownHugeEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(answerShownLongEntries)->Unit(benchmark::kMillisecond);
