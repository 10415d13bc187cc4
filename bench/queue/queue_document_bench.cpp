#include "queue/queue_document.h"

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

}  // namespace

BENCHMARK(decodeQueueDocument)->Arg(10)->Arg(100)->Arg(1'000)->Arg(10'000);
