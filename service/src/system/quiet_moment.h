#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace queue_service {

// When an installed update may restart the box by itself: once no order has been prepared
// for a while. The queue is looked at now and then; an order that was added and became
// ready between two looks was prepared too, so it counts as much as one still waiting.
// Times come from the caller: nothing here waits.
class QuietMoment {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultQuiet = std::chrono::minutes(5);

  explicit QuietMoment(Clock::duration quiet = kDefaultQuiet) : quiet_(quiet) {}

  // What the queue held at `now`: the orders being prepared and those ready.
  void look(const std::vector<std::string>& waiting, const std::vector<std::string>& ready,
            Clock::time_point now);
  // Whether to restart now for an update that is installed. Once it says yes, the quiet is
  // counted again from `now`, so that a restart that did not happen is asked again later,
  // not at every look.
  bool restart_due(bool update_installed, Clock::time_point now);

 private:
  Clock::duration quiet_;
  std::optional<Clock::time_point> quiet_since_;  // none while an order is being prepared
  std::vector<std::string> ready_;                // at the last look
};

}  // namespace queue_service
