#pragma once

#include <chrono>
#include <string>

namespace queue_service {

// A limit as a log line names it: "30 s", or "500 ms" for the short ones tests set.
inline std::string duration_text(std::chrono::milliseconds span) {
  if (span.count() % 1000 != 0) return std::to_string(span.count()) + " ms";
  return std::to_string(span.count() / 1000) + " s";
}

}  // namespace queue_service
