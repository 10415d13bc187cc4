#pragma once

#include "store/order_history.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace queue_service {

// How fast a day's orders were served. A figure is none when no order gave it a value.
struct SpeedFigures {
  std::size_t orders = 0;
  std::optional<double> median_preparation_s;
  std::optional<double> p90_preparation_s;
  std::optional<double> median_pickup_s;
  std::optional<double> share_over_target;  // of the orders made ready, 0..1
};

// Gathers orders one by one (as the history gives them) into a period's figures.
class SpeedTally {
 public:
  // Orders made ready after more than `target_ms` count as over the target.
  explicit SpeedTally(std::int64_t target_ms) : target_ms_(target_ms) {}

  void add(const HistoryRecord& order);
  SpeedFigures figures() const;

 private:
  std::int64_t target_ms_;
  std::size_t orders_ = 0;
  std::vector<double> preparation_s_;
  std::vector<double> pickup_s_;
};

}  // namespace queue_service
