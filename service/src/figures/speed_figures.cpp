/*
 * Collects preparation and pickup times in seconds as add() is called, and works out the
 * percentiles and the share over target only in figures(). An order that was never made ready
 * counts in the number of orders but in none of the times.
 */
#include "figures/speed_figures.h"

#include <algorithm>

namespace queue_service {
namespace {

// Nearest rank, so that every figure is a time some order really took.
std::optional<double> percentile(std::vector<double> values, double q) {
  if (values.empty()) return std::nullopt;
  // Adding 0.5 rounds to the nearest index: ten values at q = 0.9 give 8.1 + 0.5, cut to 8, the
  // ninth smallest.
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
  // This reorders the vector, which is a copy, so the tally can go on gathering.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
  return values[rank];
}

}  // namespace

void SpeedTally::add(const HistoryRecord& order) {
  ++orders_;
  if (!order.ready_ms) return;
  preparation_s_.push_back(static_cast<double>(*order.ready_ms - order.added_ms) / 1000.0);
  if (order.how == Departure::picked_up && order.left_ms)
    pickup_s_.push_back(static_cast<double>(*order.left_ms - *order.ready_ms) / 1000.0);
}

SpeedFigures SpeedTally::figures() const {
  SpeedFigures figures;
  figures.orders = orders_;
  figures.median_preparation_s = percentile(preparation_s_, 0.5);
  figures.p90_preparation_s = percentile(preparation_s_, 0.9);
  figures.median_pickup_s = percentile(pickup_s_, 0.5);
  // Without a ready order the share stays none instead of dividing by zero.
  if (!preparation_s_.empty()) {
    const double target_s = static_cast<double>(target_ms_) / 1000.0;
    const auto over = std::count_if(preparation_s_.begin(), preparation_s_.end(),
                                    [&](double s) { return s > target_s; });
    figures.share_over_target = static_cast<double>(over) / static_cast<double>(preparation_s_.size());
  }
  return figures;
}

}  // namespace queue_service
