/*
 * Tallies orders one by one against their given range; the share is divided out only when asked.
 */
#include "figures/range_coverage.h"

namespace queue_service {

void RangeCoverage::add(const HistoryRecord& order) {
  if (!order.range || !order.ready_ms) return;
  ++ranged_;
  const std::int64_t took_ms = *order.ready_ms - order.added_ms;
  // Both ends count: for 300 to 600 s, 600000 ms is within, 600001 is not.
  within_ += took_ms >= order.range->low_s * 1000 && took_ms <= order.range->high_s * 1000;
}

std::optional<double> RangeCoverage::share() const {
  if (ranged_ == 0) return std::nullopt;
  return static_cast<double>(within_) / static_cast<double>(ranged_);
}

}  // namespace queue_service
