#pragma once

#include "figures/wait_estimate.h"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

// How an order left the queue.
enum class Departure { picked_up = 0, expired = 1, removed_waiting = 2 };

struct HistoryRecord {
  std::string number;
  std::int64_t added_ms = 0;
  std::optional<std::int64_t> ready_ms;
  std::optional<std::int64_t> left_ms;
  std::optional<Departure> how;  // none while the order is in the queue
  std::optional<WaitEstimate> range;  // the one it was given when added, if any
};

// Every order's times, kept beside the queue in the same database and written in the same
// transaction as the change that caused them, so the two never disagree. Times are given by
// the caller, which lets tests and benchmarks live through days in a moment.
class OrderHistory {
 public:
  static constexpr std::chrono::milliseconds kKeptFor = std::chrono::hours(24 * 90);

  static void create_schema(SQLite::Database& db);

  // `db` must outlive the history.
  explicit OrderHistory(SQLite::Database& db) : db_(db) {}

  // `queue` counts the orders waiting with this one, itself included; `range` is the wait it
  // was given.
  void added(std::string_view number, std::int64_t at_ms, std::int64_t queue,
             std::optional<WaitEstimate> range = std::nullopt);
  // Returns how long the order took, when its adding was kept.
  std::optional<std::int64_t> made_ready(std::string_view number, std::int64_t at_ms);
  // Picked up when it was ready, removed while waiting otherwise.
  void left(std::string_view number, std::int64_t at_ms);
  // Ready orders at or before `cutoff_ms` leave as expired, `ttl_ms` after they were ready.
  void expired(std::int64_t cutoff_ms, std::int64_t ttl_ms);

  // Undo takes back what the change wrote.
  void forget_added(std::string_view number);
  void forget_ready(std::string_view number);
  void forget_left(std::string_view number);

  // Forgets orders added more than kKeptFor before `now_ms`.
  void prune(std::int64_t now_ms);

  // The orders made ready since `since_ms`, and those added since then still being prepared.
  std::vector<KnownOrder> known_since(std::int64_t since_ms);
  // The orders made ready that were added within an hour of the time of day of `now_ms` on
  // earlier days, the newest day first, day after day until there are at least `enough`.
  std::vector<KnownOrder> same_hours_before(std::int64_t now_ms, std::size_t enough);
  // Orders added in [from_ms, to_ms), oldest first.
  void each_added(std::int64_t from_ms, std::int64_t to_ms,
                  const std::function<void(const HistoryRecord&)>& visit);

 private:
  void run(const char* sql, std::string_view number, std::optional<std::int64_t> at_ms = {});

  SQLite::Database& db_;
};

}  // namespace queue_service
