#include "queue/queue_document.h"
#include "queue/shown_entries.h"

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

namespace {

// A queue document of `count` order numbers, alternating "A-123" strings and plain
// integers, two thirds waiting and one third ready, as a busy counter would send.
std::string queueDocument(int count)
{
    std::string wait;
    std::string done;
    for (int i = 0; i < count; ++i) {
        std::string& list = i % 3 == 2 ? done : wait;
        if (!list.empty())
            list += ',';
        list += i % 2 ? std::to_string(100 + i) : "\"A-" + std::to_string(100 + i) + '"';
    }
    return R"({"wait":[)" + wait + R"(],"done":[)" + done + "]}";
}

void decodeQueueDocument(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const std::string body = queueDocument(count);
    for (auto _ : state) {
        queue::DecodeResult result = queue::decodeQueueAnswer(body, "application/json; charset=utf-8");
        if (!std::holds_alternative<queue::QueueLists>(result))
            state.SkipWithError("the document was refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// One order number of 7 MiB, decoded and made fit to paint: what the board's UI thread spends
// on such an answer before any widget sees it.
void decodeHugeEntry(benchmark::State& state)
{
    const std::string body = R"({"wait":[")" + std::string(std::size_t{7} * 1024 * 1024, '7') + R"(",12],"done":[]})";
    for (auto _ : state) {
        queue::DecodeResult result = queue::decodeQueueAnswer(body, "text/plain");
        const auto* lists = std::get_if<queue::QueueLists>(&result);
        if (!lists)
            state.SkipWithError("the document was refused");
        else
            benchmark::DoNotOptimize(queue::shownLists(*lists));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

}  // namespace

BENCHMARK(decodeQueueDocument)->Arg(10)->Arg(100)->Arg(1'000)->Arg(10'000);
BENCHMARK(decodeHugeEntry)->Unit(benchmark::kMillisecond);
