// The wait estimate: its range where the old one failed (few orders, a rush whose slow orders
// are still being prepared, a queue longer than the orders seen, an empty window on a day
// with history), none with too little to go on, and how often it covers the next orders of a
// simulated day.

#include "figures/wait_estimate.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using queue_service::KnownOrder;
using queue_service::WaitEstimate;
using queue_service::WaitEstimator;

using Orders = std::vector<KnownOrder>;
Q_DECLARE_METATYPE(Orders)

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = 1440 * kMinute;

// One order made ready every `every_ms` back from now (back from `now - days` days), taking
// the given seconds each, after meeting a queue of `queue` orders (or of 1, 2, 3... when 0).
Orders ready_every(std::int64_t every_ms, const std::vector<int>& took_s, std::int64_t queue = 2, int days = 0) {
  Orders orders;
  for (std::size_t i = 0; i < took_s.size(); ++i) {
    const std::int64_t ready = kNow - days * kDay - static_cast<std::int64_t>(i) * every_ms;
    orders.push_back({ready - took_s[i] * std::int64_t{1000}, ready, queue ? queue : static_cast<std::int64_t>(i) + 1});
  }
  return orders;
}

// Orders still being prepared, added `waited_s` ago after meeting queues from `first_queue` on.
Orders waiting(const std::vector<int>& waited_s, std::int64_t first_queue) {
  Orders orders;
  for (std::size_t i = 0; i < waited_s.size(); ++i)
    orders.push_back({kNow - waited_s[i] * std::int64_t{1000}, std::nullopt, first_queue + static_cast<std::int64_t>(i)});
  return orders;
}

Orders earlier_by(Orders orders, std::int64_t by_ms) {
  for (KnownOrder& order : orders) {
    order.added_ms -= by_ms;
    if (order.ready_ms) *order.ready_ms -= by_ms;
  }
  return orders;
}

Orders joined(Orders a, const Orders& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 200..200 + 20 (n - 1) s
std::vector<int> spread(int n) {
  std::vector<int> took(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) took[static_cast<std::size_t>(i)] = 200 + 20 * (i % 12);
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
  QTest::addColumn<Orders>("recent");
  QTest::addColumn<Orders>("earlierDays");
  QTest::addColumn<int>("queue");  // the new order included
  // The range must reach from at most `lowAtMost` to at least `highAtLeast`, and stay within
  // `lowAtLeast` and `highAtMost`; no range at all when `highAtMost` is 0.
  QTest::addColumn<int>("lowAtLeast");
  QTest::addColumn<int>("lowAtMost");
  QTest::addColumn<int>("highAtLeast");
  QTest::addColumn<int>("highAtMost");

  const Orders none;
  QTest::newRow("steady day") << ready_every(5 * kMinute, spread(24)) << none << 2 << 150 << 230 << 400 << 520;
  // Six orders give a range, wider than 24 of the same kind give; five give none.
  QTest::newRow("few orders: six") << ready_every(5 * kMinute, spread(6)) << none << 2 << 100 << 200 << 320 << 600;
  QTest::newRow("few orders: five") << ready_every(5 * kMinute, spread(5)) << none << 2 << 0 << 0 << 0 << 0;
  // Each order took a minute longer for each one it met: a new one behind 20 takes 20 min.
  std::vector<int> rushed(16);
  for (int i = 0; i < 16; ++i) rushed[static_cast<std::size_t>(i)] = 60 * (i + 1);
  QTest::newRow("rush, a queue longer than seen") << ready_every(4 * kMinute, rushed, 0) << none << 20 << 700 << 1200
                                                  << 1200 << 2400;
  // Ten quick orders are ready, but those added since have waited 10 to 15 min and still wait.
  const Orders calm = ready_every(6 * kMinute, spread(10), 2);
  QTest::newRow("rush, slow orders still being prepared")
      << joined(calm, waiting({900, 840, 780, 720, 660, 600}, 4)) << none << 10 << 300 << 1500 << 1000 << 6000;
  // An hour ago orders behind 8 took 6 to 11.5 min; the last ten went through the kitchen
  // together, 8 min each. They are not ten witnesses of how far an order may fall from 8 min.
  std::vector<int> earlier_spread(12);
  for (int i = 0; i < 12; ++i) earlier_spread[static_cast<std::size_t>(i)] = 360 + 30 * i;
  const Orders together = ready_every(2 * kMinute, {480, 483, 486, 480, 483, 486, 480, 483, 486, 480}, 8);
  QTest::newRow("the latest orders went through together")
      << joined(together, earlier_by(ready_every(4 * kMinute, earlier_spread, 8), 60 * kMinute)) << none << 8 << 250
      << 420 << 620 << 900;
  QTest::newRow("calm, orders just added") << joined(calm, waiting({20, 10}, 2)) << none << 3 << 150 << 280 << 320
                                           << 500;
  // An order nobody tapped ready 80 min ago, which every order since has overtaken, tells
  // nothing of the kitchen's pace.
  QTest::newRow("a forgotten order") << joined(calm, waiting({4800}, 2)) << none << 3 << 150 << 280 << 320 << 500;
  // The window holds too few, so the same hours of earlier days speak; with enough of its own,
  // they do not.
  const Orders yesterday = ready_every(3 * kMinute, std::vector<int>(30, 600), 2, 1);
  QTest::newRow("empty window, earlier days") << none << yesterday << 2 << 400 << 600 << 600 << 900;
  QTest::newRow("three today, earlier days") << ready_every(5 * kMinute, {580, 620, 610}) << yesterday << 2 << 400
                                             << 600 << 600 << 900;
  QTest::newRow("enough today, earlier days not needed")
      << ready_every(4 * kMinute, std::vector<int>(25, 300)) << yesterday << 2 << 200 << 300 << 300 << 420;
  QTest::newRow("empty window, no history") << none << none << 3 << 0 << 0 << 0 << 0;
  QTest::newRow("older than 2 h don't count") << ready_every(30 * kMinute, spread(12)) << none << 3
                                              << 0 << 0 << 0 << 0;
}

void WaitEstimateTest::estimate() {
  QFETCH(Orders, recent);
  QFETCH(Orders, earlierDays);
  QFETCH(int, queue);
  QFETCH(int, lowAtLeast);
  QFETCH(int, lowAtMost);
  QFETCH(int, highAtLeast);
  QFETCH(int, highAtMost);
  const auto got = WaitEstimator::estimate(recent, earlierDays, static_cast<std::size_t>(queue), kNow);
  QCOMPARE(got.has_value(), highAtMost > 0);
  if (!got) return;
  const QByteArray shown = QByteArray::number(qint64(got->low_s)) + " to " + QByteArray::number(qint64(got->high_s));
  QVERIFY2(got->low_s >= lowAtLeast && got->low_s <= lowAtMost, shown.constData());
  QVERIFY2(got->high_s >= highAtLeast && got->high_s <= highAtMost, shown.constData());
}

// Each order's estimate is the one on the board when it was added, from what was known then.
void WaitEstimateTest::coversMostOrdersOfASimulatedDay() {
  for (const unsigned seed : {1U, 2U, 3U}) {
    const std::vector<SimulatedOrder> day = simulated_day(seed);
    int estimated = 0;
    int covered = 0;
    for (const SimulatedOrder& order : day) {
      Orders known;
      std::size_t queue = 0;
      for (const SimulatedOrder& other : day) {
        if (other.added_ms >= order.added_ms) continue;
        known.push_back({other.added_ms, std::nullopt, other.queue_at_add});
        if (other.ready_ms <= order.added_ms) known.back().ready_ms = other.ready_ms;
        else ++queue;
      }
      const auto range = WaitEstimator::estimate(known, {}, queue + 1, order.added_ms);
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
