#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

// The shop's days and times are those of the machine's time zone: an owner reads "12:30" as
// the clock on the wall said it, and a day runs from local midnight, however long DST makes it.

// Local midnight of a date written YYYY-MM-DD, in ms since 1970; none for anything else.
std::optional<std::int64_t> local_midnight_ms(std::string_view date);
// Local midnight of the day `at_ms` falls in, and of the `days` later (or earlier) one.
std::int64_t local_day_start_ms(std::int64_t at_ms, int days = 0);
// "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS", local time.
std::string local_date_text(std::int64_t at_ms);
std::string local_time_text(std::int64_t at_ms);
// 0..23
int local_hour(std::int64_t at_ms);

}  // namespace queue_service
