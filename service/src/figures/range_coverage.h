#pragma once

#include "store/order_history.h"

#include <cstddef>
#include <optional>

namespace queue_service {

// Of the orders that were given a wait when added and were made ready, the share ready within
// it: the promise on the board, as kept.
class RangeCoverage {
 public:
  void add(const HistoryRecord& order);
  std::size_t ranged() const { return ranged_; }
  std::optional<double> share() const;

 private:
  std::size_t ranged_ = 0;
  std::size_t within_ = 0;
};

}  // namespace queue_service
