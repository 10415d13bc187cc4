#pragma once

#include "figures/preparation_histogram.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace queue_service {

// Everything GET /metrics reports, read at one moment.
struct MetricsReading {
  std::size_t waiting = 0;
  std::size_t ready = 0;
  PreparationHistogram::Counts preparation;
  std::optional<std::int64_t> board_last_read_ms;
  std::uint64_t connections_accepted = 0;
  std::size_t connections_open = 0;
  std::vector<std::pair<std::string_view, std::uint64_t>> refusals;  // by kind
  std::int64_t database_bytes = 0;
};

// The Prometheus text format, version 0.0.4.
std::string metrics_text(const MetricsReading& reading);

}  // namespace queue_service
