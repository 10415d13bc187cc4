#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace queue_service {

enum class AttemptVerdict { allowed, address_spent, all_spent };

// Pairing attempts: 10 a minute from one address and 60 a minute from all together, so that
// codes cannot be guessed from many addresses either. An attempt refused counts for nothing.
// Times come from the caller.
class AttemptLimit {
 public:
  static constexpr std::size_t kPerWindow = 10;
  static constexpr std::size_t kAllPerWindow = 60;
  static constexpr std::int64_t kWindowMs = std::chrono::milliseconds(std::chrono::minutes(1)).count();
  // Only addresses let in within their minute hold a place, and the overall share lets in at
  // most this many within any minute: no address's count is ever pushed out before its time.
  static constexpr std::size_t kMaxAddresses = 2 * kAllPerWindow;

  // Counts the attempt, unless the address, or everyone together, has had the share of this
  // minute.
  AttemptVerdict allow(const std::string& address, std::int64_t now_ms);
  std::size_t addresses() const { return windows_.size(); }

 private:
  struct Window {
    std::int64_t start_ms = 0;
    std::size_t attempts = 0;
  };
  static bool over(const Window& window, std::int64_t now_ms) {
    return now_ms - window.start_ms >= kWindowMs;
  }

  std::unordered_map<std::string, Window> windows_;
  Window all_;
};

}  // namespace queue_service
