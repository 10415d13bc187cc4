#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace queue_service {

// Preparation times since the service started, as Prometheus counts them: cumulative buckets
// that only grow, so a scrape never sees a count fall except at a restart. Thread-safe.
class PreparationHistogram {
 public:
  static constexpr std::array<std::int64_t, 8> kBoundsS = {60, 120, 180, 300, 450, 600, 900, 1800};

  struct Counts {
    std::array<std::uint64_t, kBoundsS.size()> at_most{};  // by kBoundsS
    std::uint64_t count = 0;
    double sum_s = 0;
  };

  void observe(std::int64_t took_ms);
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  Counts counts_;
};

}  // namespace queue_service
