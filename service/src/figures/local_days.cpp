#include "figures/local_days.h"

#include <charconv>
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
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

std::string formatted(std::int64_t at_ms, const char* format) {
  const std::tm tm = local_tm(at_ms);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, length);
}

}  // namespace

std::optional<std::int64_t> local_midnight_ms(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view fields[3] = {date.substr(0, 4), date.substr(5, 2), date.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    for (const char c : fields[i])
      if (c < '0' || c > '9') return std::nullopt;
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

std::int64_t local_day_start_ms(std::int64_t at_ms, int days) {
  const std::tm tm = local_tm(at_ms);
  return midnight_of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + days);
}

std::string local_date_text(std::int64_t at_ms) { return formatted(at_ms, "%Y-%m-%d"); }

std::string local_time_text(std::int64_t at_ms) { return formatted(at_ms, "%Y-%m-%d %H:%M:%S"); }

int local_hour(std::int64_t at_ms) { return local_tm(at_ms).tm_hour; }

}  // namespace queue_service
