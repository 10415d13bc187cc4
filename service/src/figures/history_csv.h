#pragma once

#include "store/order_history.h"

#include <string>
#include <string_view>

namespace queue_service {

// One line per order, times local and written so that a spreadsheet takes them for times
// ("2026-05-04 12:30:05"), and the durations in whole seconds beside them.
inline constexpr std::string_view kHistoryCsvHeader =
    "number,added,ready,left,how,preparation_s,pickup_s\r\n";

void append_history_csv_line(std::string& csv, const HistoryRecord& order);

}  // namespace queue_service
