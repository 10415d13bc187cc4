// Relayout and paint of one panel as the board does it after a poll or a resize.
#include "page/order_panel.h"

#include <QImage>
#include <QLayout>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void relayoutAndPaint(benchmark::State& state)
{
    QStringList orders;
    for (int i = 0; i < state.range(0); ++i)
        orders << (i % 3 ? QString::number(100 + i) : QStringLiteral("A-%1").arg(i));
    OrderPanel panel({QColor::fromRgba(0xFFFFC107), IconStyle::outlined, timelapseIcon, "Tayyorlanmoqda"}, orders);
    QImage frame(600, 720, QImage::Format_ARGB32_Premultiplied);
    int height = 720;
    for (auto _ : state) {
        // A new height each time, so the layout and the arrangement are worked out again.
        height = height == 720 ? 719 : 720;
        panel.resize(600, height);
        panel.layout()->activate();
        panel.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

}  // namespace

BENCHMARK(relayoutAndPaint)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
