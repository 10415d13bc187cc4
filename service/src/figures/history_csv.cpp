#include "figures/history_csv.h"

#include "figures/local_days.h"

#include <cstdio>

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
  if (!at_ms) return;
  std::string text = local_time_text(*at_ms);
  text[10] = 'T';
  csv += text;
}

// Whole seconds, then minutes to two places with a point, as the seconds round.
void append_duration(std::string& csv, const std::optional<std::int64_t>& from_ms,
                     const std::optional<std::int64_t>& to_ms) {
  if (!from_ms || !to_ms) {
    csv += ",,";
    return;
  }
  const std::int64_t seconds = (*to_ms - *from_ms + 500) / 1000;
  char minutes[32];
  std::snprintf(minutes, sizeof minutes, "%.2f", static_cast<double>(seconds) / 60.0);
  csv += ',';
  csv += std::to_string(seconds);
  csv += ',';
  csv += minutes;
}

}  // namespace

void append_history_csv_line(std::string& csv, const HistoryRecord& order) {
  // A formula of one text constant, quoted as CSV quotes a field with quotes in it: a
  // spreadsheet would otherwise read "007" as 7, "3E5" as 300000 and "-A1" as a reference.
  // Numbers are letters, digits and '-', so nothing else can get into the formula.
  csv += R"("="")";
  csv += order.number;
  csv += R"(""")";
  append_time(csv, order.added_ms);
  append_time(csv, order.ready_ms);
  append_time(csv, order.left_ms);
  csv += ',';
  csv += departure_name(order.how);
  append_duration(csv, order.added_ms, order.ready_ms);
  append_duration(csv, order.how == Departure::picked_up ? order.ready_ms : std::nullopt, order.left_ms);
  csv += "\r\n";
}

}  // namespace queue_service
