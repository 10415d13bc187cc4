#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace queue_service {

struct WaitEstimate {
  std::int64_t low_s = 0;
  std::int64_t high_s = 0;
  bool operator==(const WaitEstimate&) const = default;
};

struct KnownOrder {
  std::int64_t added_ms = 0;
  std::optional<std::int64_t> ready_ms;  // none while it is being prepared
  std::int64_t queue_at_add = 1;         // orders waiting once it was added, itself included
};

// How long an order added now will likely take to be ready: a range meant to hold for about
// 85 orders in 100 (the 10th to the 95th percentile), in calm hours and in a rush alike.
//
// Preparation times are fitted to the queue each order met (weighted least squares, never
// falling with the queue, the latest orders counting most), and how far each order fell from
// that line, as if left out of the fit, is taken as a factor whose log is a normal spread,
// read mostly from orders that met a queue like the new one's, the latest no more than others.
// Orders still being prepared count too: their wait so far is a lower bound on their time (a
// censored observation, taken in by expectation-maximisation), so a rush shows before its
// slow orders are ready. The range is a prediction interval with Student's t, so that few
// orders give a wide range rather than a false narrow one, and a window with few orders is
// topped up with the same hours of earlier days.
class WaitEstimator {
 public:
  static constexpr std::int64_t kWindowMs = 7'200'000;  // 2 h
  // Finished orders needed for any range.
  static constexpr std::size_t kMinOrders = 6;
  // Fewer finished orders in the window than this are topped up from earlier days.
  static constexpr std::size_t kEnoughOrders = 20;
  // An order counts half as much in the line this much after it was added.
  static constexpr std::int64_t kHalfLifeMs = 1'800'000;  // 30 min
  // What an order of an earlier day counts, beside one made ready now.
  static constexpr double kEarlierDayWeight = 0.5;

  // `recent`: the orders made ready in the window and those still waiting that were added
  // in it, in any order; others are ignored. `earlier_days`: orders of the same hours of
  // earlier days, the newest day first, used only as far as the window holds too few.
  // `queue`: the orders an order added now meets, itself included.
  static std::optional<WaitEstimate> estimate(const std::vector<KnownOrder>& recent,
                                              const std::vector<KnownOrder>& earlier_days,
                                              std::size_t queue, std::int64_t now_ms);
};

}  // namespace queue_service
