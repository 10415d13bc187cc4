#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace queue_service {

// Stuck: the printer keeps its connection but takes no bytes (out of paper, jammed).
enum class PrinterState { Reachable, Unreachable, Stuck };

// What the staff page must know of the printer tap: tickets that came in without a number,
// and jobs waiting for a printer that cannot be reached or takes nothing. Safe to use from
// any thread.
class TapStatus {
 public:
  // Long enough for staff to see it and type the order in by hand.
  static constexpr std::chrono::minutes kShowUnnumbered{15};

  void enable(bool printer_configured);
  void set_spool(std::size_t waiting, PrinterState printer);
  void ticket_without_number(std::string excerpt);

  // {"tap": false} when there is no tap, else {"tap": true, "printer": "reachable" |
  // "unreachable" | "stuck" | "none", "waiting": N, "unnumbered": {"text": "...", "age_s": S} | null}.
  std::string json() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  bool printer_configured_ = false;
  PrinterState printer_ = PrinterState::Reachable;
  std::size_t waiting_ = 0;
  std::optional<std::string> unnumbered_;
  std::chrono::steady_clock::time_point unnumbered_at_;
};

}  // namespace queue_service
