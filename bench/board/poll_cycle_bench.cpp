// One whole poll cycle as the board runs it: the GET over loopback, decode, refill the
// lists, relayout and paint the board.
#include "page/main_page.h"
#include "page/queue_poll.h"
#include "scripted_http_server.h"
#include "shell/qt_window_shell.h"

#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

namespace {

QByteArray queueDocument(int count)
{
    QByteArray wait;
    QByteArray done;
    for (int i = 0; i < count / 2; ++i) {
        wait += (i ? ",\"A-" : "\"A-") + QByteArray::number(i) + '"';
        done += (i ? "," : "") + QByteArray::number(1000 + i);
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

void pollCycle(benchmark::State& state)
{
    const QByteArray document = queueDocument(int(state.range(0)));
    ScriptedHttpServer server([&](const QByteArray&) { return CannedReply{httpResponse(200, document)}; });
    QNetworkAccessManager client;
    const PollSettings settings{.queueUrl = server.url()};
    QtWindowShell shell;
    MainPage page(shell, {.polling = {.queueUrl = server.url(), .period = std::chrono::hours(1)}});
    page.resize(1200, 720);
    QImage frame(1200, 720, QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        QEventLoop loop;
        requestQueue(client, settings, &loop, [&](PollOutcome outcome) {
            if (const auto* answer = std::get_if<queue::QueueLists>(&outcome))
                page.showOrders(toStringList(answer->wait), toStringList(answer->done));
            loop.quit();
        });
        loop.exec();
        page.layout()->activate();
        page.render(&frame);
    }
    state.counters["numbers"] = double(state.range(0));
}

}  // namespace

BENCHMARK(pollCycle)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
