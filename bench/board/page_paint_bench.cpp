// Paint of one ready panel holding 100 orders, at the panel size of a full-HD and of a 4K
// screen in full screen: more than fit, so the board shows them a page at a time. And the
// cost of turning a page: what the page turner's timer sets off.
#include "page/order_panel.h"
#include "paging/page_turner.h"
#include "widget/dynamic_layout.h"

#include <QImage>
#include <QLabel>
#include <QLayout>

#include <benchmark/benchmark.h>

namespace {

QStringList hundredOrders()
{
    QStringList orders;
    for (int i = 1; i <= 100; ++i)
        orders << QString::number(100 + i);
    return orders;
}

// One of the two halves of a screen of range(0) x range(1), at the scale range(2) / 100.
struct HalfScreenPanel {
    QStringList orders = hundredOrders();
    OrderPanel panel;
    QImage frame;

    explicit HalfScreenPanel(const benchmark::State& state)
        : panel({QColor::fromRgba(0xFF4CAF50), IconStyle::sharp, doneAllIcon, "Tayyor", double(state.range(2)) / 100},
                orders)
    {
        panel.resize(int(state.range(0)) / 2, int(state.range(1)));
        panel.layout()->activate();
        frame = QImage(panel.size(), QImage::Format_ARGB32_Premultiplied);
        // The first render also delivers the pending resize, which splits the list.
        panel.render(&frame);
    }
};

void paintPage(benchmark::State& state)
{
    HalfScreenPanel half(state);
    for (auto _ : state) {
        half.panel.render(&half.frame);
        benchmark::DoNotOptimize(half.frame.constBits());
    }
    state.counters["pages"] = half.panel.columns()->pageCount();
}

// The next page, and the repaint of what it changes: the columns and the page number.
void turnPage(benchmark::State& state)
{
    HalfScreenPanel half(state);
    PageTurner& pages = half.panel.pages();
    for (auto _ : state) {
        pages.turnTo((pages.page() + 1) % pages.pageCount());
        const QRegion changed = QRegion(half.panel.columns()->geometry()) + half.panel.pageNumber()->geometry();
        half.panel.render(&half.frame, changed.boundingRect().topLeft(), changed);
        benchmark::DoNotOptimize(half.frame.constBits());
    }
}

}  // namespace

BENCHMARK(paintPage)
    ->Args({1920, 1080, 100})
    ->Args({3840, 2160, 100})
    ->Args({3840, 2160, 200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(turnPage)->Args({1920, 1080, 100})->Args({3840, 2160, 200})->Unit(benchmark::kMicrosecond);
