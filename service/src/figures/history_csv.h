#pragma once

#include "store/order_history.h"

#include <string>
#include <string_view>

namespace queue_service {

// One line per order, written so that a spreadsheet's default import reads it as meant: times
// local in ISO 8601 ("2026-05-04T12:30:05"), which LibreOffice takes for date-times where it
// leaves "2026-05-04 12:30:05" as text; numbers as text ("007" stays 007, "3E5" no number);
// the durations in whole seconds, each with its minutes beside it.
inline constexpr std::string_view kHistoryCsvHeader =
    "number,added,ready,left,how,preparation_s,preparation_min,pickup_s,pickup_min\r\n";

void append_history_csv_line(std::string& csv, const HistoryRecord& order);

}  // namespace queue_service
