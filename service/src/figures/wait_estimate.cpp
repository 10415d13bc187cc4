#include "figures/wait_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace queue_service {
namespace {

constexpr double kLowZ = 1.2816;   // the normal's 90th percentile: 10% fall below the range
constexpr double kHighZ = 1.6449;  // its 95th: 5% above
constexpr int kRounds = 8;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNearQueue = 2;  // orders, within which another's queue counts as alike

struct Sample {
  double queue;
  double took_s;   // for a censored one, the time it is expected to take
  double bound_s;  // censored: its wait so far; else 0
  double weight;         // in the line: the latest orders count most
  double spread_weight;  // in the spread about it: all of the window alike
};

// Student's t quantile for the normal quantile z, by the Cornish-Fisher expansion: within 2%
// of the table from 3 degrees of freedom on (six equal orders give 5), short of it below.
double student_t(double z, double freedom) {
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  return z + (z3 + z) / (4 * freedom) + (5 * z5 + 16 * z3 + 3 * z) / (96 * freedom * freedom);
}

// E[x | x >= bound] for a normal (mean, sd), by the inverse Mills ratio.
double mean_above(double mean, double sd, double bound) {
  if (sd <= 0) return std::max(mean, bound);
  const double a = (bound - mean) / sd;
  const double tail = 0.5 * std::erfc(a / std::numbers::sqrt2);
  if (tail < 1e-12) return bound;
  const double density = std::exp(-0.5 * a * a) / std::sqrt(2 * std::numbers::pi);
  return mean + sd * density / tail;
}

struct Spread {
  double mean = 0;
  double sd = 0;
};

// The normal that fits the weighted `values`, where one with a finite bound is only known to
// be at least that bound; by expectation-maximisation, from the values as they are.
Spread censored_normal(const std::vector<double>& values, const std::vector<double>& bounds,
                       const std::vector<double>& weights) {
  double total = 0;
  for (const double w : weights) total += w;
  Spread spread;
  for (int round = 0; round < kRounds; ++round) {
    double sum = 0;
    double sum_squares = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double w = weights[i];
      if (round == 0 || !std::isfinite(bounds[i])) {
        sum += w * values[i];
        sum_squares += w * values[i] * values[i];
        continue;
      }
      // E[x^2 | x >= b] = mean^2 + sd^2 + (b + mean) (E[x | x >= b] - mean)
      const double above = mean_above(spread.mean, spread.sd, bounds[i]);
      sum += w * above;
      sum_squares += w * (spread.mean * spread.mean + spread.sd * spread.sd +
                          (bounds[i] + spread.mean) * (above - spread.mean));
    }
    const double mean = sum / total;
    spread = {mean, std::sqrt(std::max(0.0, sum_squares / total - mean * mean))};
  }
  return spread;
}

struct Line {
  double mean_queue = 0;
  double mean_took_s = 0;
  double per_order_s = 0;
  double floor_s = 1;
  double total_weight = 0;
  double queue_spread = 0;  // the weighted sum of squares of the queues about their mean
  double at(double queue) const { return std::max(floor_s, mean_took_s + per_order_s * (queue - mean_queue)); }
  // How far the sample pulls the line to itself; its factor left out is its own over 1 - this.
  double leverage(const Sample& s) const {
    const double x = s.queue - mean_queue;
    return s.weight / total_weight + (queue_spread > 0 ? s.weight * x * x / queue_spread : 0);
  }
};

// Weighted least squares, never falling with the queue.
Line fitted_line(const std::vector<Sample>& samples, double floor_s) {
  Line line;
  line.floor_s = floor_s;
  for (const Sample& s : samples) {
    line.total_weight += s.weight;
    line.mean_queue += s.weight * s.queue;
    line.mean_took_s += s.weight * s.took_s;
  }
  line.mean_queue /= line.total_weight;
  line.mean_took_s /= line.total_weight;
  double covariance = 0;
  for (const Sample& s : samples) {
    covariance += s.weight * (s.queue - line.mean_queue) * (s.took_s - line.mean_took_s);
    line.queue_spread += s.weight * (s.queue - line.mean_queue) * (s.queue - line.mean_queue);
  }
  line.per_order_s = line.queue_spread > 0 ? std::max(0.0, covariance / line.queue_spread) : 0.0;
  return line;
}

double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

double queue_met(const KnownOrder& order) {
  return static_cast<double>(std::max<std::int64_t>(order.queue_at_add, 1));
}

// An order still waiting after this many orders added later are ready was left untapped, not
// slow: as a lower bound its wait would stretch the range without end.
bool forgotten(const KnownOrder& order, const std::vector<KnownOrder>& recent, std::int64_t now_ms) {
  constexpr std::ptrdiff_t kOvertakenBy = 10;
  return std::count_if(recent.begin(), recent.end(), [&](const KnownOrder& later) {
           return later.added_ms > order.added_ms && later.ready_ms && *later.ready_ms <= now_ms;
         }) >= kOvertakenBy;
}

}  // namespace

std::optional<WaitEstimate> WaitEstimator::estimate(const std::vector<KnownOrder>& recent,
                                                    const std::vector<KnownOrder>& earlier_days,
                                                    std::size_t queue, std::int64_t now_ms) {
  // What the kitchen did lately counts most: after a rush, its slow orders fade within the hour.
  // An order tells of the kitchen from its adding on, so a rush fades as its orders' adding
  // recedes, whether they are ready yet or not.
  const auto recency = [&](const KnownOrder& order) {
    return std::exp2(-static_cast<double>(now_ms - order.added_ms) / static_cast<double>(kHalfLifeMs));
  };
  std::vector<Sample> samples;
  std::size_t finished = 0;
  for (const KnownOrder& order : recent) {
    const bool ready = order.ready_ms && *order.ready_ms <= now_ms;
    if (ready && *order.ready_ms > now_ms - kWindowMs && *order.ready_ms >= order.added_ms) {
      samples.push_back({queue_met(order), seconds(*order.ready_ms - order.added_ms), 0, recency(order), 1});
      ++finished;
    } else if (!ready && order.added_ms > now_ms - kWindowMs && now_ms - order.added_ms >= 1000 &&
               !forgotten(order, recent, now_ms)) {
      const double waited_s = seconds(now_ms - order.added_ms);
      samples.push_back({queue_met(order), waited_s, waited_s, recency(order), 1});
    }
  }
  for (const KnownOrder& order : earlier_days) {
    if (finished >= kEnoughOrders) break;
    if (!order.ready_ms || *order.ready_ms < order.added_ms) continue;
    samples.push_back({queue_met(order), seconds(*order.ready_ms - order.added_ms), 0, kEarlierDayWeight,
                       kEarlierDayWeight});
    ++finished;
  }
  if (finished < kMinOrders) return std::nullopt;

  // A line through few short queues may fall to nothing at one; no order takes under a fifth
  // of the shortest time seen.
  double shortest_s = kInfinity;
  for (const Sample& s : samples)
    if (s.bound_s == 0) shortest_s = std::min(shortest_s, s.took_s);
  const double floor_s = std::max(1.0, shortest_s / 5);

  // Each round fits the line, then the spread of the log factors, then gives each censored
  // order the time it is expected to take, given that it took at least its wait so far.
  Line line;
  Spread spread;
  std::vector<double> log_factors(samples.size());
  std::vector<double> log_bounds(samples.size());
  std::vector<double> weights(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) weights[i] = samples[i].weight;
  for (int round = 0; round < kRounds; ++round) {
    line = fitted_line(samples, floor_s);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double at = line.at(samples[i].queue);
      // As far from the line as it would be, had it not pulled the line to itself.
      const double left_out = 1 / std::max(0.05, 1 - line.leverage(samples[i]));
      log_factors[i] = left_out * std::log(std::max(samples[i].took_s, 1.0) / at);
      log_bounds[i] = samples[i].bound_s > 0 ? std::log(samples[i].bound_s / at) : -kInfinity;
    }
    spread = censored_normal(log_factors, log_bounds, weights);
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (samples[i].bound_s > 0)
        samples[i].took_s = line.at(samples[i].queue) * std::exp(mean_above(spread.mean, spread.sd, log_bounds[i]));
  }

  // Orders that met a queue like the new one's tell its spread best: behind a long queue the
  // time is a sum of many, steadier than one order's cooking alone. The latest orders do not
  // count more here: they shared the kitchen, so they miss the line together, and alone they
  // would make the spread look narrower than it is (after a rush, a range too narrow to hold).
  const auto target = static_cast<double>(std::max<std::size_t>(queue, 1));
  const double reach = std::max(kNearQueue, target / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double apart = (samples[i].queue - target) / reach;
    weights[i] = samples[i].spread_weight / (1 + apart * apart);
  }
  spread = censored_normal(log_factors, log_bounds, weights);
  // As many orders as the weights are worth, for the width that few of them call for.
  double total = 0;
  double squares = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].bound_s > 0) continue;
    total += weights[i];
    squares += weights[i] * weights[i];
  }
  const double worth = std::max(2.0, total * total / squares);
  const double widen = spread.sd * std::sqrt(1 + 1 / worth);
  const double centre_s = line.at(target);
  const double low_s = centre_s * std::exp(spread.mean - student_t(kLowZ, worth - 1) * widen);
  const double high_s = centre_s * std::exp(spread.mean + student_t(kHighZ, worth - 1) * widen);
  return WaitEstimate{std::llround(low_s), std::llround(high_s)};
}

}  // namespace queue_service
