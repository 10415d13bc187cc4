#include "access/attempt_limit.h"

#include <algorithm>

namespace queue_service {

bool AttemptLimit::allow(const std::string& address, std::int64_t now_ms) {
  auto it = windows_.find(address);
  if (it != windows_.end() && now_ms - it->second.start_ms >= kWindowMs) {
    windows_.erase(it);
    it = windows_.end();
  }
  if (it == windows_.end()) {
    make_room(now_ms);
    windows_.emplace(address, Window{now_ms, 1});
    return true;
  }
  if (it->second.attempts >= kPerWindow) return false;
  ++it->second.attempts;
  return true;
}

void AttemptLimit::make_room(std::int64_t now_ms) {
  if (windows_.size() < kMaxAddresses) return;
  std::erase_if(windows_, [now_ms](const auto& entry) { return now_ms - entry.second.start_ms >= kWindowMs; });
  if (windows_.size() < kMaxAddresses) return;
  windows_.erase(std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
    return a.second.start_ms < b.second.start_ms;
  }));
}

}  // namespace queue_service
