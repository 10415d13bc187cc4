/*
 * Quiet starts at the first look with nobody waiting and no newly ready number, and restart_due
 * measures from there.
 */
#include "system/quiet_moment.h"

#include <algorithm>

namespace queue_service {

void QuietMoment::look(const std::vector<std::string>& waiting,
                       const std::vector<std::string>& ready, Clock::time_point now) {
  const bool newly_ready =
      std::any_of(ready.begin(), ready.end(), [this](const std::string& number) {
        return std::find(ready_.begin(), ready_.end(), number) == ready_.end();
      });
  ready_ = ready;
  if (!waiting.empty() || newly_ready)
    quiet_since_.reset();
  else if (!quiet_since_)
    quiet_since_ = now;
}

bool QuietMoment::restart_due(bool update_installed, Clock::time_point now) {
  if (!update_installed || !quiet_since_ || now - *quiet_since_ < quiet_) return false;
  // With five minutes of quiet since 12:00, 12:05 says yes and the next yes comes at 12:10 at the
  // earliest.
  quiet_since_ = now;
  return true;
}

}  // namespace queue_service
