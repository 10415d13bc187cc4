/*
 * Keeps each order's durations as it is added and works out the figures only on request, so orders
 * may come in any sequence and figures may be read between adds.
 */
#include "figures/speed_figures.h"

#include "figures/quantile.h"

#include <algorithm>

namespace queue_service {

void SpeedTally::add(const HistoryRecord& order) {
  ++orders_;
  if (!order.ready_ms) return;
  preparation_s_.push_back(static_cast<double>(*order.ready_ms - order.added_ms) / 1000.0);
  // An order that expired still counts toward preparation, but gives no pickup time.
  if (order.how == Departure::picked_up && order.left_ms)
    pickup_s_.push_back(static_cast<double>(*order.left_ms - *order.ready_ms) / 1000.0);
}

SpeedFigures SpeedTally::figures() const {
  SpeedFigures figures;
  figures.orders = orders_;
  figures.median_preparation_s = quantile(preparation_s_, 0.5);
  // Of ten times, this is the ninth plus a tenth of the step to the tenth.
  figures.p90_preparation_s = quantile(preparation_s_, 0.9);
  figures.median_pickup_s = quantile(pickup_s_, 0.5);
  if (!preparation_s_.empty()) {
    const double target_s = static_cast<double>(target_ms_) / 1000.0;
    const auto over = std::count_if(preparation_s_.begin(), preparation_s_.end(),
                                    [&](double s) { return s > target_s; });
    figures.share_over_target = static_cast<double>(over) / static_cast<double>(preparation_s_.size());
  }
  return figures;
}

}  // namespace queue_service
