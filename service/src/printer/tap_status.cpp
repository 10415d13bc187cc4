/*
 * Keeps the latest state of the tap under one mutex and renders it as JSON on request. The setters
 * overwrite what was there, so a reader gets the current picture and no history. Until enable is
 * called, json reports no tap, whatever else has been set.
 */
#include "printer/tap_status.h"

#include <nlohmann/json.hpp>

namespace queue_service {

void TapStatus::enable(bool printer_configured) {
  std::lock_guard lock(mutex_);
  enabled_ = true;
  printer_configured_ = printer_configured;
}

void TapStatus::set_spool(std::size_t waiting, PrinterState printer) {
  std::lock_guard lock(mutex_);
  waiting_ = waiting;
  printer_ = printer;
}

void TapStatus::ticket_without_number(std::string excerpt) {
  std::lock_guard lock(mutex_);
  unnumbered_ = std::move(excerpt);
  unnumbered_at_ = std::chrono::steady_clock::now();
}

std::string TapStatus::json() const {
  using nlohmann::json;
  std::lock_guard lock(mutex_);
  if (!enabled_) return json{{"tap", false}}.dump();
  json unnumbered = nullptr;
  const auto age = std::chrono::steady_clock::now() - unnumbered_at_;
  // An excerpt past its 15 minutes stays stored and is just left out; a newer ticket replaces it
  // and restarts the age.
  if (unnumbered_ && age < kShowUnnumbered)
    unnumbered = {{"text", *unnumbered_},
                  {"age_s", std::chrono::duration_cast<std::chrono::seconds>(age).count()}};
  // The configured flag is tested first because printer_ starts as Reachable even when there is no
  // printer.
  const char* printer = !printer_configured_                         ? "none"
                        : printer_ == PrinterState::Unreachable ? "unreachable"
                        : printer_ == PrinterState::Stuck       ? "stuck"
                                                                : "reachable";
  // Ticket text is whatever a till sent: replaced where it is not UTF-8, never refused.
  return json{{"tap", true}, {"printer", printer}, {"waiting", waiting_}, {"unnumbered", unnumbered}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace queue_service
