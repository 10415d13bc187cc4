#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace queue_service {

// Pairing attempts per address: 10 a minute, so that codes cannot be guessed. The table of
// addresses is bounded; when full, addresses whose minute is over go first, then the one
// whose minute began longest ago. Times come from the caller.
class AttemptLimit {
 public:
  static constexpr std::size_t kPerWindow = 10;
  static constexpr std::int64_t kWindowMs = std::chrono::milliseconds(std::chrono::minutes(1)).count();
  static constexpr std::size_t kMaxAddresses = 1024;

  // Counts the attempt; false when the address has had its share of this minute.
  bool allow(const std::string& address, std::int64_t now_ms);
  std::size_t addresses() const { return windows_.size(); }

 private:
  struct Window {
    std::int64_t start_ms;
    std::size_t attempts;
  };
  void make_room(std::int64_t now_ms);

  std::unordered_map<std::string, Window> windows_;
};

}  // namespace queue_service
