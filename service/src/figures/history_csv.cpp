/*
 * Turns one history record into one CSV line, appended to the caller's string in the column order
 * of kHistoryCsvHeader. The helpers write the comma before their field, so a missing time or
 * duration leaves an empty column and the later ones stay in place.
 */
#include "figures/history_csv.h"

#include "figures/local_days.h"

namespace queue_service {
namespace {

const char* departure_name(const std::optional<Departure>& how) {
  if (!how) return "in queue";
  switch (*how) {
    case Departure::picked_up: return "picked up";
    case Departure::expired: return "expired";
    case Departure::removed_waiting: return "removed while waiting";
  }
  return "";
}

void append_time(std::string& csv, const std::optional<std::int64_t>& at_ms) {
  csv += ',';
  if (at_ms) csv += local_time_text(*at_ms);
}

void append_seconds(std::string& csv, const std::optional<std::int64_t>& from_ms,
                    const std::optional<std::int64_t>& to_ms) {
  csv += ',';
  // Adding 500 before the division rounds to the nearest second: 89,500 ms gives 90, 89,499 ms
  // gives 89.
  if (from_ms && to_ms) csv += std::to_string((*to_ms - *from_ms + 500) / 1000);
}

}  // namespace

void append_history_csv_line(std::string& csv, const HistoryRecord& order) {
  // Order numbers are letters, digits and '-'; one starting with '-' would be read as a
  // formula ("-A1"), and the quote keeps it text.
  if (order.number.starts_with('-')) csv += '\'';
  csv += order.number;
  append_time(csv, order.added_ms);
  append_time(csv, order.ready_ms);
  append_time(csv, order.left_ms);
  csv += ',';
  csv += departure_name(order.how);
  append_seconds(csv, order.added_ms, order.ready_ms);
  // An order that was not picked up has no pickup time: nullopt in place of its ready time leaves
  // the column empty.
  append_seconds(csv, order.how == Departure::picked_up ? order.ready_ms : std::nullopt, order.left_ms);
  csv += "\r\n";
}

}  // namespace queue_service
