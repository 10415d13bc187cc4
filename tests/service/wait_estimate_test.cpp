// The wait estimate: its range on a steady day and in a burst, none with too little to go
// on, and how often it covers the next orders of a simulated day.

#include "figures/wait_estimate.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using queue_service::ReadyOrder;
using queue_service::WaitEstimate;
using queue_service::WaitEstimator;

Q_DECLARE_METATYPE(std::vector<ReadyOrder>)
Q_DECLARE_METATYPE(std::optional<WaitEstimate>)

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// One order made ready every `every_ms` back from now, taking the given seconds each, after
// meeting a queue of `queue` orders (or of 1, 2, 3... when `queue` is 0).
std::vector<ReadyOrder> ready_every(std::int64_t every_ms, const std::vector<int>& took_s,
                                    std::int64_t queue = 2) {
  std::vector<ReadyOrder> orders;
  for (std::size_t i = 0; i < took_s.size(); ++i)
    orders.push_back({kNow - static_cast<std::int64_t>(i) * every_ms, took_s[i] * std::int64_t{1000},
                      queue ? queue : static_cast<std::int64_t>(i) + 1});
  return orders;
}

std::vector<int> twelve_spread() {
  std::vector<int> took;
  for (int i = 0; i < 12; ++i) took.push_back(200 + 20 * i);
  return took;
}

// Each order a minute longer than the one that met one order less.
std::vector<int> twelve_rushed() {
  std::vector<int> took;
  for (int i = 0; i < 12; ++i) took.push_back(120 + 60 * (i + 1));
  return took;
}

// A kitchen of three cooks, first come first served, through a day of 12 opening hours with a
// lunch and an evening rush above what the cooks can keep up with.
struct SimulatedOrder {
  std::int64_t added_ms;
  std::int64_t ready_ms;
  std::int64_t queue_at_add;
};

std::vector<SimulatedOrder> simulated_day(unsigned seed) {
  constexpr double kPerHour[] = {15, 20, 25, 35, 46, 44, 25, 20, 20, 30, 44, 38};
  std::mt19937 random(seed);
  std::lognormal_distribution<double> cooking_s(std::log(240.0), 0.35);
  std::vector<std::int64_t> cook_free_ms(3, 0);
  std::vector<SimulatedOrder> orders;
  double at_s = 0;
  for (int hour = 0; hour < 12; ++hour) {
    std::exponential_distribution<double> gap_s(kPerHour[hour] / 3600.0);
    while ((at_s += gap_s(random)) < (hour + 1) * 3600.0) {
      const auto added = static_cast<std::int64_t>(at_s * 1000);
      auto cook = std::min_element(cook_free_ms.begin(), cook_free_ms.end());
      const std::int64_t ready = std::max(added, *cook) + static_cast<std::int64_t>(cooking_s(random) * 1000);
      *cook = ready;
      const auto waiting = std::count_if(orders.begin(), orders.end(),
                                         [&](const SimulatedOrder& o) { return o.ready_ms > added; });
      orders.push_back({added, ready, waiting + 1});
    }
    at_s = (hour + 1) * 3600.0;
  }
  return orders;
}

}  // namespace

class WaitEstimateTest : public QObject {
  Q_OBJECT

 private slots:
  void estimate_data();
  void estimate();
  void coversMostOrdersOfASimulatedDay();
};

void WaitEstimateTest::estimate_data() {
  QTest::addColumn<std::vector<ReadyOrder>>("recent");
  QTest::addColumn<int>("waiting");
  QTest::addColumn<std::optional<WaitEstimate>>("expected");

  // 12 orders in the last 55 min, 200..420 s each: 10th and 95th percentile, 222 and 409 s.
  QTest::newRow("steady day") << ready_every(5 * kMinute, twelve_spread()) << 2
                              << std::optional(WaitEstimate{222, 409});
  QTest::newRow("steady day, empty queue") << ready_every(5 * kMinute, twelve_spread()) << 0
                                           << std::optional(WaitEstimate{222, 409});
  // The queue never mattered to these orders, so a longer one is no reason to say more.
  QTest::newRow("steady day, queue longer than seen") << ready_every(5 * kMinute, twelve_spread())
                                                      << 9 << std::optional(WaitEstimate{222, 409});
  QTest::newRow("burst, as long a queue as seen") << ready_every(5 * kMinute, twelve_rushed(), 0) << 6
                                                  << std::optional(WaitEstimate{480, 480});
  QTest::newRow("burst, the queue grew further") << ready_every(5 * kMinute, twelve_rushed(), 0) << 20
                                                 << std::optional(WaitEstimate{1320, 1320});
  // Recent orders that met a longer queue and were quicker all the same: the line stays flat.
  QTest::newRow("burst clearing") << ready_every(5 * kMinute, {900, 840, 780, 720, 660, 600, 540, 480, 420, 360}, 0)
                                  << 1 << std::optional(WaitEstimate{414, 873});
  QTest::newRow("too little data: 9 orders") << ready_every(5 * kMinute, std::vector<int>(9, 300))
                                             << 3 << std::optional<WaitEstimate>();
  QTest::newRow("too little data: older than 2 h don't count")
      << ready_every(20 * kMinute, std::vector<int>(12, 300)) << 3 << std::optional<WaitEstimate>();
  QTest::newRow("too little data: none at all") << std::vector<ReadyOrder>() << 4
                                                << std::optional<WaitEstimate>();
}

void WaitEstimateTest::estimate() {
  QFETCH(std::vector<ReadyOrder>, recent);
  QFETCH(int, waiting);
  QFETCH(std::optional<WaitEstimate>, expected);
  const auto got = WaitEstimator::estimate(recent, static_cast<std::size_t>(waiting), kNow);
  QCOMPARE(got.has_value(), expected.has_value());
  if (!expected) return;
  QCOMPARE(got->low_s, expected->low_s);
  QCOMPARE(got->high_s, expected->high_s);
}

// Each order's estimate is the one on the board when it was added, from what was known then.
void WaitEstimateTest::coversMostOrdersOfASimulatedDay() {
  for (const unsigned seed : {1U, 2U, 3U}) {
    const std::vector<SimulatedOrder> day = simulated_day(seed);
    int estimated = 0;
    int covered = 0;
    for (const SimulatedOrder& order : day) {
      std::vector<ReadyOrder> known;
      std::size_t waiting = 0;
      for (const SimulatedOrder& other : day) {
        if (other.ready_ms <= order.added_ms) known.push_back({other.ready_ms, other.ready_ms - other.added_ms, other.queue_at_add});
        else if (other.added_ms <= order.added_ms) ++waiting;
      }
      const auto range = WaitEstimator::estimate(known, waiting, order.added_ms);
      if (!range) continue;
      ++estimated;
      const std::int64_t took_s = (order.ready_ms - order.added_ms) / 1000;
      if (took_s >= range->low_s && took_s <= range->high_s) ++covered;
    }
    const double coverage = static_cast<double>(covered) / estimated;
    qInfo("day %u: %zu orders, %d with an estimate, %.0f%% within it", seed, day.size(), estimated,
          coverage * 100);
    QVERIFY(estimated > static_cast<int>(day.size()) * 3 / 4);
    QVERIFY2(coverage >= 0.6, qPrintable(QString::number(coverage)));
  }
}

QTEST_APPLESS_MAIN(WaitEstimateTest)
#include "wait_estimate_test.moc"
