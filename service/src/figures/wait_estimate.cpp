/*
 * Fits a line through the recent orders, queue met against seconds taken, and reads it at today's
 * queue. The low and high ends come from adding percentiles of the orders' signed distances from
 * that line. Nothing is kept between calls, and rounding to whole seconds waits until the end.
 */
#include "figures/wait_estimate.h"

#include <algorithm>
#include <cmath>

namespace queue_service {
namespace {

constexpr double kLowQuantile = 0.1;
constexpr double kHighQuantile = 0.95;

// Linear between the nearest ranks; `sorted` is not empty.
double quantile(const std::vector<double>& sorted, double q) {
  // Ten values at q = 0.1 give position 0.9, nine tenths of the way from the smallest to the
  // second smallest.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (position - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

struct Point {
  double queue;
  double took_s;
};

}  // namespace

std::optional<WaitEstimate> WaitEstimator::estimate(const std::vector<ReadyOrder>& recent,
                                                    std::size_t waiting_now, std::int64_t now_ms) {
  std::vector<Point> points;
  for (const ReadyOrder& order : recent) {
    // An order made ready exactly two hours ago is out, one made ready right now is in.
    if (order.ready_ms <= now_ms - kWindowMs || order.ready_ms > now_ms || order.preparation_ms < 0)
      continue;
    points.push_back({static_cast<double>(std::max<std::int64_t>(order.queue_at_add, 1)),
                      static_cast<double>(order.preparation_ms) / 1000.0});
  }
  if (points.size() < kMinOrders) return std::nullopt;

  const double n = static_cast<double>(points.size());
  double mean_queue = 0;
  double mean_took = 0;
  for (const Point& p : points) {
    mean_queue += p.queue / n;
    mean_took += p.took_s / n;
  }
  double covariance = 0;
  double spread = 0;
  for (const Point& p : points) {
    covariance += (p.queue - mean_queue) * (p.took_s - mean_took);
    spread += (p.queue - mean_queue) * (p.queue - mean_queue);
  }
  // If all orders met the same queue, the spread is 0 and tells no slope, so the line stays flat
  // at the mean. A slope below zero is cut to 0 too.
  const double per_order_s = spread > 0 ? std::max(0.0, covariance / spread) : 0.0;

  std::vector<double> off_s;
  for (const Point& p : points) off_s.push_back(p.took_s - per_order_s * (p.queue - mean_queue) - mean_took);
  std::sort(off_s.begin(), off_s.end());
  // At least 1, as for the points above, where an order's queue includes itself.
  const double queue_now = static_cast<double>(std::max<std::size_t>(waiting_now, 1));
  // With a mean of 300 s at a mean queue of 4 and 20 s per order, 7 waiting give 300 + 20 * 3 =
  // 360 s.
  const double centre_s = mean_took + per_order_s * (queue_now - mean_queue);
  // The low distance is often negative and could take a short estimate below zero, hence the
  // floor.
  return WaitEstimate{std::max<std::int64_t>(0, std::llround(centre_s + quantile(off_s, kLowQuantile))),
                      std::max<std::int64_t>(0, std::llround(centre_s + quantile(off_s, kHighQuantile)))};
}

}  // namespace queue_service
