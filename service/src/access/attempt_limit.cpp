/*
 * Checks an attempt against its address's window, then the shared one, and raises both counts only
 * when neither refuses.
 */
#include "access/attempt_limit.h"

namespace queue_service {

AttemptVerdict AttemptLimit::allow(const std::string& address, std::int64_t now_ms) {
  auto it = windows_.find(address);
  if (it != windows_.end() && over(it->second, now_ms)) {
    windows_.erase(it);
    it = windows_.end();
  }
  if (it != windows_.end() && it->second.attempts >= kPerWindow) return AttemptVerdict::address_spent;
  if (over(all_, now_ms)) all_ = Window{now_ms, 0};
  if (all_.attempts >= kAllPerWindow) return AttemptVerdict::all_spent;
  ++all_.attempts;
  if (it == windows_.end()) {
    // Windows of addresses that never come back are dropped only here, once 120 are held; a
    // returning address replaces its own above.
    if (windows_.size() >= kMaxAddresses)
      std::erase_if(windows_, [now_ms](const auto& entry) { return over(entry.second, now_ms); });
    it = windows_.emplace(address, Window{now_ms, 0}).first;
  }
  ++it->second.attempts;
  return AttemptVerdict::allowed;
}

}  // namespace queue_service
