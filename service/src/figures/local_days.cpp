/*
 * Converts between ms since 1970 and the machine's local calendar. Dates and midnights go through
 * localtime_r and mktime, which know the zone's rules. Text goes through a cached UTC offset and
 * plain calendar arithmetic instead, so that formatting many times close together costs few zone
 * look-ups.
 */
#include "figures/local_days.h"

#include <charconv>
#include <chrono>
#include <ctime>

namespace queue_service {
namespace {

std::tm local_tm(std::int64_t at_ms) {
  const auto seconds = static_cast<std::time_t>(at_ms / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

std::int64_t midnight_of(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;  // mktime carries an overflow into the next month
  // -1 has mktime find out whether DST holds at that midnight; a fixed 0 or 1 would put it an hour
  // off for part of the year.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// The zone's offset from UTC changes only on a quarter hour, so one look-up serves all the
// times of that quarter; a CSV of 90 days formats some 160,000 of them.
std::int64_t utc_offset_s(std::int64_t at_ms) {
  constexpr std::int64_t kQuarterHourMs = 15 * 60 * 1000;
  // Kept per thread, so no lock is needed. Times since 1970 have quarters of 0 and up, so -1 makes
  // the first call look its offset up.
  thread_local std::int64_t cached_quarter = -1;
  thread_local std::int64_t cached_offset_s = 0;
  const std::int64_t quarter = at_ms / kQuarterHourMs;
  if (quarter != cached_quarter) {
    cached_offset_s = local_tm(quarter * kQuarterHourMs).tm_gmtoff;
    cached_quarter = quarter;
  }
  return cached_offset_s;
}

void append_digits(std::string& text, unsigned value, int width) {
  char digits[8];
  // Filled from the right, which gives leading zeros: 7 at width 2 becomes "07". The width must
  // not exceed the buffer's 8.
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  text.append(digits, static_cast<std::size_t>(width));
}

// "YYYY-MM-DD" and, with `with_time`, " HH:MM:SS".
std::string formatted(std::int64_t at_ms, bool with_time) {
  using namespace std::chrono;
  // With the offset added, the local time can be split as if it were UTC. At an offset of 3600,
  // 23:30 UTC becomes 00:30 and the date moves on with it.
  const sys_seconds local{seconds(at_ms / 1000 + utc_offset_s(at_ms))};
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  std::string text;
  text.reserve(19);
  append_digits(text, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  text += '-';
  append_digits(text, static_cast<unsigned>(date.month()), 2);
  text += '-';
  append_digits(text, static_cast<unsigned>(date.day()), 2);
  if (!with_time) return text;
  const hh_mm_ss time{local - day};
  text += ' ';
  append_digits(text, static_cast<unsigned>(time.hours().count()), 2);
  text += ':';
  append_digits(text, static_cast<unsigned>(time.minutes().count()), 2);
  text += ':';
  append_digits(text, static_cast<unsigned>(time.seconds().count()), 2);
  return text;
}

}  // namespace

std::optional<std::int64_t> local_midnight_ms(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view fields[3] = {date.substr(0, 4), date.substr(5, 2), date.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    for (const char c : fields[i])
      if (c < '0' || c > '9') return std::nullopt;
    // The result needs no check: each field is two or four characters, all found to be digits just
    // above.
    std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
  }
  const auto [year, month, day] = parts;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::int64_t midnight = midnight_of(year, month, day);
  // 2026-02-31 would be taken as 3 March.
  const std::tm back = local_tm(midnight);
  if (back.tm_mon != month - 1 || back.tm_mday != day) return std::nullopt;
  return midnight;
}

// Moves by calendar days rather than by 24 hours, so the result is a midnight even across a day of
// 23 or 25 hours. For 1 March and days = -1 the day becomes 0, which mktime takes as the last day
// of February.
std::int64_t local_day_start_ms(std::int64_t at_ms, int days) {
  const std::tm tm = local_tm(at_ms);
  return midnight_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + days);
}

std::string local_date_text(std::int64_t at_ms) { return formatted(at_ms, false); }

std::string local_time_text(std::int64_t at_ms) { return formatted(at_ms, true); }

int local_hour(std::int64_t at_ms) { return local_tm(at_ms).tm_hour; }

}  // namespace queue_service
