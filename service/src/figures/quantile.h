#pragma once

#include <algorithm>
#include <optional>
#include <vector>

namespace queue_service {

// The `q` quantile, linear between the nearest ranks, as a spreadsheet's PERCENTILE reckons it:
// at 0.5 the usual median, the mean of the two middle values of an even count.
inline std::optional<double> quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}

}  // namespace queue_service
