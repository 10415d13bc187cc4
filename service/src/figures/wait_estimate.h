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

struct ReadyOrder {
  std::int64_t ready_ms = 0;
  std::int64_t preparation_ms = 0;
  std::int64_t queue_at_add = 1;  // orders waiting once it was added, itself included
};

// How long an order added now will likely take to be ready, from the orders made ready in
// the last two hours (at least kMinOrders of them) and the number of orders waiting now; none
// with less to go on.
//
// Recent preparation times are fitted to the queue each order met (least squares, never
// falling with the queue); the range is that line at today's queue, widened by the 10th to
// the 95th percentile of how far orders fell from it, so that it covers most orders rather
// than the middle few. The line follows a rush as soon as rushed orders are ready, and a
// kitchen that cooks in parallel, where a short queue costs nothing, gets a flat line.
class WaitEstimator {
 public:
  static constexpr std::int64_t kWindowMs = 2 * 3600 * 1000;
  static constexpr std::size_t kMinOrders = 10;

  // `recent` in any order; those older than the window are ignored.
  static std::optional<WaitEstimate> estimate(const std::vector<ReadyOrder>& recent,
                                              std::size_t waiting_now, std::int64_t now_ms);
};

}  // namespace queue_service
