// What the stale sign costs each poll tick: a usable answer re-arms the single-shot timer and
// hides the sign if it is up; a failed poll only notes that it failed.
#include "page/stale_sign.h"
#include "page/stale_watch.h"

#include <benchmark/benchmark.h>

namespace {

void staleCheckPerUsableAnswer(benchmark::State& state)
{
    StaleSign sign;
    StaleWatch watch(std::chrono::seconds(30), [&sign](const QDateTime& lastAnswer) { sign.showSince(lastAnswer); });
    watch.start();
    for (auto _ : state) {
        watch.answered();
        sign.hide();
    }
}

}  // namespace

BENCHMARK(staleCheckPerUsableAnswer);
