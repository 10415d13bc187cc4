// Replays days of simulated kitchens through the wait estimate and measures what a customer
// would find: of the orders that got a range when they were added, the share ready within it,
// over the day, in calm hours and in the rush, and how soon in the day a range first shows.
//
// Each kitchen is a few cooks taking orders first come first served. A day opens calm, has a
// rush at three times the calm rate and ends calm; in the rush the queue grows, so orders take
// longer, and in some kitchens the cooking itself slows too. Rates and the rush's start move
// from day to day. 90 days of history come before the 14 days that are measured; each
// measured day is also replayed as if it were the first, with no history.
//
// Usage: kitchen_replay [SEED]

#include "figures/wait_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace queue_service;

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr int kHistoryDays = 90;
constexpr int kMeasuredDays = 14;

struct Kitchen {
  const char* name;
  int cooks;
  double cooking_median_s;
  double cooking_spread;  // of the log of the cooking time
  double calm_per_hour;
  double rush_hours;
  double rush_slowdown;  // the cooking time's factor in the rush
};

// The first is the kitchen the estimate was first tried on; the others differ in every way.
const Kitchen kKitchens[] = {
    {"3 cooks, 4 min", 3, 240, 0.35, 18, 1.5, 1.0},
    {"food truck, 1 cook, 2.5 min", 1, 150, 0.30, 10, 1.5, 1.0},
    {"pizza, 8 ovens, 9 min", 8, 540, 0.20, 20, 1.5, 1.0},
    {"2 cooks, 5 min, slower in the rush", 2, 300, 0.50, 9, 1.5, 1.25},
    {"5 cooks, 6 min, wide spread, short rush", 5, 360, 0.60, 25, 1.0, 1.1},
};

constexpr double kRushFactor = 3;
constexpr double kOpenHours = 8;
constexpr double kRushStartHour = 2;  // after opening, moved by up to half an hour each day

struct SimulatedOrder {
  std::int64_t added_ms;
  std::int64_t ready_ms;
  std::int64_t queue_at_add;  // itself included
  bool in_rush;
};

// One day's orders, oldest first; the day opens at `opens_ms`.
std::vector<SimulatedOrder> simulated_day(const Kitchen& kitchen, std::int64_t opens_ms, std::mt19937& random) {
  std::uniform_real_distribution<double> day_factor(0.8, 1.2);
  std::uniform_real_distribution<double> rush_shift_h(-0.5, 0.5);
  std::lognormal_distribution<double> cooking(std::log(kitchen.cooking_median_s), kitchen.cooking_spread);
  const double calm = kitchen.calm_per_hour * day_factor(random);
  const double rush_from_h = kRushStartHour + rush_shift_h(random);
  const double rush_to_h = rush_from_h + kitchen.rush_hours;
  std::vector<std::int64_t> cook_free_ms(static_cast<std::size_t>(kitchen.cooks), opens_ms);
  std::vector<SimulatedOrder> orders;
  double at_h = 0;
  for (;;) {
    const bool rush = at_h >= rush_from_h && at_h < rush_to_h;
    at_h += std::exponential_distribution<double>(rush ? calm * kRushFactor : calm)(random);
    if (at_h >= kOpenHours) break;
    const bool in_rush = at_h >= rush_from_h && at_h < rush_to_h;
    const auto added = opens_ms + static_cast<std::int64_t>(at_h * static_cast<double>(kHourMs));
    const auto cook = std::min_element(cook_free_ms.begin(), cook_free_ms.end());
    const double cooking_s = cooking(random) * (in_rush ? kitchen.rush_slowdown : 1.0);
    const std::int64_t ready = std::max(added, *cook) + static_cast<std::int64_t>(cooking_s * 1000);
    *cook = ready;
    const auto waiting = std::count_if(orders.begin(), orders.end(),
                                       [&](const SimulatedOrder& o) { return o.ready_ms > added; });
    orders.push_back({added, ready, waiting + 1, in_rush});
  }
  return orders;
}

using Days = std::vector<std::vector<SimulatedOrder>>;

KnownOrder known(const SimulatedOrder& order, std::int64_t now_ms) {
  KnownOrder seen{order.added_ms, std::nullopt, order.queue_at_add};
  if (order.ready_ms <= now_ms) seen.ready_ms = order.ready_ms;
  return seen;
}

// The orders of the same hours of earlier days, from an hour before to an hour after, the
// newest day first, as the service reads them: day after day until there are enough.
std::vector<KnownOrder> same_hours_before(const Days& earlier, std::int64_t now_ms) {
  std::vector<KnownOrder> found;
  for (std::size_t back = 1; back <= earlier.size() && found.size() < WaitEstimator::kEnoughOrders; ++back) {
    const std::int64_t then = now_ms - static_cast<std::int64_t>(back) * kDayMs;
    for (const SimulatedOrder& order : earlier[earlier.size() - back])
      if (order.added_ms >= then - kHourMs && order.added_ms < then + kHourMs) found.push_back(known(order, now_ms));
  }
  return found;
}

// The range the order `day[index]` is given when it is added, from what the service knows
// then: the queue it joins, itself included.
std::optional<WaitEstimate> range_at_add(const std::vector<SimulatedOrder>& day, std::size_t index,
                                         const Days& earlier) {
  const std::int64_t now = day[index].added_ms;
  std::vector<KnownOrder> recent;
  std::size_t waiting = 0;
  for (std::size_t i = 0; i < index; ++i) {
    recent.push_back(known(day[i], now));
    waiting += day[i].ready_ms > now;
  }
  return WaitEstimator::estimate(recent, same_hours_before(earlier, now), waiting + 1, now);
}

struct Tally {
  int orders = 0;
  int estimated = 0;
  int covered = 0;
  void add(bool has_range, bool inside) {
    ++orders;
    estimated += has_range;
    covered += inside;
  }
  std::string coverage() const {
    if (estimated == 0) return "   -";
    char text[16];
    std::snprintf(text, sizeof text, "%3.0f%%", 100.0 * covered / estimated);
    return text;
  }
};

struct KitchenFigures {
  Tally all, calm, rush;
  std::vector<double> first_minutes;    // from opening to the first range of the day
  std::vector<int> first_ready_orders;  // orders made ready by then
  std::vector<double> widths_s;         // of the ranges given
  int days_without = 0;                 // days that never showed one
};

double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void measure_day(const std::vector<SimulatedOrder>& day, const Days& earlier, std::int64_t opens_ms,
                 KitchenFigures& figures) {
  bool shown = false;
  for (std::size_t i = 0; i < day.size(); ++i) {
    const auto range = range_at_add(day, i, earlier);
    const std::int64_t took_s = (day[i].ready_ms - day[i].added_ms) / 1000;
    const bool inside = range && took_s >= range->low_s && took_s <= range->high_s;
    figures.all.add(range.has_value(), inside);
    if (range) figures.widths_s.push_back(static_cast<double>(range->high_s - range->low_s));
    (day[i].in_rush ? figures.rush : figures.calm).add(range.has_value(), inside);
    if (range && !shown) {
      shown = true;
      figures.first_minutes.push_back(static_cast<double>(day[i].added_ms - opens_ms) / kMinuteMs);
      figures.first_ready_orders.push_back(static_cast<int>(std::count_if(
          day.begin(), day.begin() + static_cast<std::ptrdiff_t>(i),
          [&](const SimulatedOrder& o) { return o.ready_ms <= day[i].added_ms; })));
    }
  }
  if (!shown) ++figures.days_without;
}

void print(const char* name, const KitchenFigures& f) {
  std::vector<double> ready(f.first_ready_orders.begin(), f.first_ready_orders.end());
  std::printf("%-42s %5d %5.0f%%  %s  %s  %s  %6.0f s %6.1f min %5.0f%s\n", name, f.all.orders,
              100.0 * f.all.estimated / std::max(1, f.all.orders), f.all.coverage().c_str(),
              f.calm.coverage().c_str(), f.rush.coverage().c_str(), median(f.widths_s), median(f.first_minutes),
              median(ready),
              f.days_without ? (" (" + std::to_string(f.days_without) + " days none)").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 1;
  std::printf("%d measured days per kitchen after %d days of history; each order's range is the one it was "
              "given when added\n",
              kMeasuredDays, kHistoryDays);
  for (const bool with_history : {true, false}) {
    std::printf("\n%s\n", with_history ? "with 90 days of history" : "each measured day as the first, no history");
    std::printf("%-42s %5s %6s  %4s  %4s  %4s  %8s %10s %5s\n", "kitchen", "orders", "ranged", "in", "calm", "rush",
                "width", "first at", "ready");
    KitchenFigures total;
    for (const Kitchen& kitchen : kKitchens) {
      std::mt19937 random(seed);
      KitchenFigures figures;
      Days days;
      for (int d = 0; d < kHistoryDays + kMeasuredDays; ++d) {
        const std::int64_t opens = d * kDayMs + 10 * kHourMs;
        days.push_back(simulated_day(kitchen, opens, random));
        if (d < kHistoryDays) continue;
        const Days earlier = with_history ? Days(days.begin(), days.end() - 1) : Days();
        measure_day(days.back(), earlier, opens, figures);
      }
      print(kitchen.name, figures);
      for (Tally KitchenFigures::*t : {&KitchenFigures::all, &KitchenFigures::calm, &KitchenFigures::rush}) {
        (total.*t).orders += (figures.*t).orders;
        (total.*t).estimated += (figures.*t).estimated;
        (total.*t).covered += (figures.*t).covered;
      }
      total.first_minutes.insert(total.first_minutes.end(), figures.first_minutes.begin(),
                                 figures.first_minutes.end());
      total.first_ready_orders.insert(total.first_ready_orders.end(), figures.first_ready_orders.begin(),
                                      figures.first_ready_orders.end());
      total.days_without += figures.days_without;
      total.widths_s.insert(total.widths_s.end(), figures.widths_s.begin(), figures.widths_s.end());
    }
    print("all kitchens", total);
  }
  return 0;
}
