/*
 * Keeps one history row for each stay of an order in the queue, from its adding until it leaves.
 * The methods that change a stay find its row by number and `how IS NULL`, so at most one row per
 * number may be open at a time. None of them opens a transaction: they write on the caller's
 * connection and take effect with the caller's commit. The reading methods supply past orders for
 * wait estimates, or walk whole records in order of adding.
 */
#include "store/order_history.h"

#include "figures/local_days.h"

#include <SQLiteCpp/Statement.h>

namespace queue_service {

void OrderHistory::create_schema(SQLite::Database& db) {
  // `open` marks the order's row while it is in the queue: a number comes back day after day.
  db.exec(
      "CREATE TABLE IF NOT EXISTS history ("
      " id INTEGER PRIMARY KEY,"
      " number TEXT NOT NULL,"
      " added_ms INTEGER NOT NULL,"
      " ready_ms INTEGER,"
      " left_ms INTEGER,"
      " how INTEGER,"  // a Departure; NULL while in the queue
      " queue_at_add INTEGER NOT NULL DEFAULT 1,"
      " low_s INTEGER,"  // the wait the order was given when added; NULL for none
      " high_s INTEGER"
      ")");
  // A history from before the wait was kept with each order, from an older file or backup.
  if (!db.execAndGet("SELECT count(*) FROM pragma_table_info('history') WHERE name = 'low_s'").getInt()) {
    // Rows already there get NULL in both columns, which each_added reads back as no range.
    db.exec("ALTER TABLE history ADD COLUMN low_s INTEGER");
    db.exec("ALTER TABLE history ADD COLUMN high_s INTEGER");
  }
  db.exec("CREATE INDEX IF NOT EXISTS history_by_added ON history (added_ms)");
  db.exec("CREATE INDEX IF NOT EXISTS history_by_ready ON history (ready_ms) WHERE ready_ms IS NOT NULL");
  // Covers open rows alone, so finding an order by number stays quick however long the history
  // grows.
  db.exec("CREATE INDEX IF NOT EXISTS history_in_queue ON history (number) WHERE how IS NULL");
}

// The time, when given, takes the first placeholder and the number the next, so SQL passed here
// must name them in that order.
void OrderHistory::run(const char* sql, std::string_view number, std::optional<std::int64_t> at_ms) {
  SQLite::Statement statement(db_, sql);
  int index = 1;
  if (at_ms) statement.bind(index++, *at_ms);
  statement.bind(index, std::string(number));
  statement.exec();
}

void OrderHistory::added(std::string_view number, std::int64_t at_ms, std::int64_t queue,
                         std::optional<WaitEstimate> range) {
  // A row still open for this number is one the queue lost without a word (a file from
  // before history was kept); it must not take this order's times.
  run("UPDATE history SET how = 2, left_ms = added_ms WHERE how IS NULL AND number = ?", number);
  SQLite::Statement insert(db_,
                           "INSERT INTO history (number, added_ms, queue_at_add, low_s, high_s)"
                           " VALUES (?, ?, ?, ?, ?)");
  insert.bind(1, std::string(number));
  insert.bind(2, at_ms);
  insert.bind(3, queue);
  // Without a range both parameters stay unbound, which SQLite stores as NULL.
  if (range) {
    insert.bind(4, range->low_s);
    insert.bind(5, range->high_s);
  }
  insert.exec();
}

// Gives the preparation time: added at 1,000 and ready at 181,000 returns 180,000. With no open
// row for the number nothing is updated and the result is empty.
std::optional<std::int64_t> OrderHistory::made_ready(std::string_view number, std::int64_t at_ms) {
  SQLite::Statement update(db_,
                           "UPDATE history SET ready_ms = ? WHERE how IS NULL AND number = ?"
                           " RETURNING ready_ms - added_ms");
  update.bind(1, at_ms);
  update.bind(2, std::string(number));
  std::optional<std::int64_t> took_ms;
  while (update.executeStep()) took_ms = update.getColumn(0).getInt64();
  return took_ms;
}

void OrderHistory::left(std::string_view number, std::int64_t at_ms) {
  run("UPDATE history SET left_ms = ?, how = CASE WHEN ready_ms IS NULL THEN 2 ELSE 0 END"
      " WHERE how IS NULL AND number = ?",
      number, at_ms);
}

// Must run before the expired orders are deleted, since it finds them in the orders table. The
// leaving time is computed, not read from the clock: ready at 1,000,000 with a ttl of 600,000
// gives 1,600,000, however late the expiry is noticed.
void OrderHistory::expired(std::int64_t cutoff_ms, std::int64_t ttl_ms) {
  SQLite::Statement statement(db_,
                              "UPDATE history SET left_ms = ready_ms + ?, how = 1"
                              " WHERE how IS NULL AND number IN"
                              " (SELECT number FROM orders WHERE ready_at_ms <= ?)");
  statement.bind(1, ttl_ms);
  statement.bind(2, cutoff_ms);
  statement.exec();
}

void OrderHistory::forget_added(std::string_view number) {
  run("DELETE FROM history WHERE how IS NULL AND number = ?", number);
}

void OrderHistory::forget_ready(std::string_view number) {
  run("UPDATE history SET ready_ms = NULL WHERE how IS NULL AND number = ?", number);
}

// The row is already closed, so `how IS NULL` cannot find it; the number's newest row is taken
// instead. `ready_ms` is kept, so an order that was ready comes back as ready.
void OrderHistory::forget_left(std::string_view number) {
  run("UPDATE history SET left_ms = NULL, how = NULL"
      " WHERE id = (SELECT max(id) FROM history WHERE number = ?)",
      number);
}

// Goes by the time of adding alone, so a row still open is dropped too once it is old enough.
void OrderHistory::prune(std::int64_t now_ms) {
  SQLite::Statement statement(db_, "DELETE FROM history WHERE added_ms < ?");
  statement.bind(1, now_ms - kKeptFor.count());
  statement.exec();
}

namespace {

// The query must select added_ms, ready_ms and queue_at_add in that order, with its parameters
// already bound.
std::vector<KnownOrder> known_orders(SQLite::Statement& query) {
  std::vector<KnownOrder> found;
  while (query.executeStep()) {
    KnownOrder order{query.getColumn(0).getInt64(), std::nullopt, query.getColumn(2).getInt64()};
    if (!query.getColumn(1).isNull()) order.ready_ms = query.getColumn(1).getInt64();
    found.push_back(order);
  }
  return found;
}

}  // namespace

// The two halves differ on whether `ready_ms` is NULL, so no row comes back twice. Orders removed
// while waiting match neither.
std::vector<KnownOrder> OrderHistory::known_since(std::int64_t since_ms) {
  SQLite::Statement query(db_,
                          "SELECT added_ms, ready_ms, queue_at_add FROM history"
                          " WHERE ready_ms IS NOT NULL AND ready_ms >= ?"
                          " UNION ALL SELECT added_ms, ready_ms, queue_at_add FROM history"
                          " WHERE added_ms >= ? AND ready_ms IS NULL AND how IS NULL");
  query.bind(1, since_ms);
  query.bind(2, since_ms);
  return known_orders(query);
}

// At 14:30 each earlier day contributes orders added from 13:30 up to 15:30. The count is checked
// only between days, so the last day is taken whole and the result may exceed `enough`.
std::vector<KnownOrder> OrderHistory::same_hours_before(std::int64_t now_ms, std::size_t enough) {
  constexpr std::int64_t kHourMs = 3'600'000;
  constexpr int kDaysKept = static_cast<int>(kKeptFor.count() / (24 * kHourMs));
  const std::int64_t time_of_day = now_ms - local_day_start_ms(now_ms);
  SQLite::Statement query(db_,
                          "SELECT added_ms, ready_ms, queue_at_add FROM history"
                          " WHERE added_ms >= ? AND added_ms < ? AND ready_ms IS NOT NULL");
  std::vector<KnownOrder> found;
  for (int back = 1; back <= kDaysKept && found.size() < enough; ++back) {
    const std::int64_t then = local_day_start_ms(now_ms, -back) + time_of_day;
    query.bind(1, then - kHourMs);
    query.bind(2, then + kHourMs);
    const std::vector<KnownOrder> day = known_orders(query);
    found.insert(found.end(), day.begin(), day.end());
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    query.reset();
  }
  return found;
}

void OrderHistory::each_added(std::int64_t from_ms, std::int64_t to_ms,
                              const std::function<void(const HistoryRecord&)>& visit) {
  SQLite::Statement query(db_,
                          "SELECT number, added_ms, ready_ms, left_ms, how, low_s, high_s FROM history"
                          " WHERE added_ms >= ? AND added_ms < ? ORDER BY added_ms, id");
  query.bind(1, from_ms);
  query.bind(2, to_ms);
  // Reading NULL as an integer would give 0, which for `how` means picked up.
  const auto optional = [&](int column) -> std::optional<std::int64_t> {
    const SQLite::Column value = query.getColumn(column);
    if (value.isNull()) return std::nullopt;
    return value.getInt64();
  };
  // One record serves all rows, with every field assigned anew each time; a visitor must copy what
  // it wants to keep.
  HistoryRecord record;
  while (query.executeStep()) {
    record.number = query.getColumn(0).getString();
    record.added_ms = query.getColumn(1).getInt64();
    record.ready_ms = optional(2);
    record.left_ms = optional(3);
    const auto how = optional(4);
    record.how = how ? std::optional(static_cast<Departure>(*how)) : std::nullopt;
    const auto low_s = optional(5);
    const auto high_s = optional(6);
    record.range = low_s && high_s ? std::optional(WaitEstimate{*low_s, *high_s}) : std::nullopt;
    visit(record);
  }
}

}  // namespace queue_service
