/*
 * Counts a preparation time into every bucket whose bound it does not exceed, under one lock, so
 * that counts() copies buckets, count and sum that belong together.
 */
#include "figures/preparation_histogram.h"

namespace queue_service {

void PreparationHistogram::observe(std::int64_t took_ms) {
  std::lock_guard lock(mutex_);
  // 200 s raises the buckets from 300 up; 2000 s raises none, only the count and sum.
  for (std::size_t i = 0; i < kBoundsS.size(); ++i)
    if (took_ms <= kBoundsS[i] * 1000) ++counts_.at_most[i];
  ++counts_.count;
  counts_.sum_s += static_cast<double>(took_ms) / 1000.0;
}

PreparationHistogram::Counts PreparationHistogram::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace queue_service
