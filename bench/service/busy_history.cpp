// Writes the history of busy days into a queue-service database, as if the service had kept
// them, ending now: 600 orders a day over 12 opening hours, each made ready and picked up.
// Pruning runs as the service runs it, so the file shows the size it settles at.
//
// Usage: busy_history DATABASE DAYS   (prints the file's size after 90 days and at the end)

#include "store/order_history.h"
#include "store/queue_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

using namespace queue_service;

namespace {

constexpr int kOrdersPerDay = 600;
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
constexpr std::int64_t kOpenMs = 12 * 3600 * 1000;

std::int64_t file_bytes(const std::string& path) {
  std::error_code ec;
  std::int64_t bytes = 0;
  for (const std::string& file : {path, path + "-wal"})
    if (std::filesystem::exists(file, ec)) bytes += static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: busy_history DATABASE DAYS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int days = std::stoi(argv[2]);
  { QueueStore schema(path, std::chrono::milliseconds(0)); }  // the service's own schema

  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA journal_mode=WAL");
  OrderHistory history(db);
  std::mt19937 random(90);
  std::uniform_int_distribution<std::int64_t> cooking_ms(2 * 60'000, 15 * 60'000);
  std::uniform_int_distribution<std::int64_t> pickup_ms(10'000, 5 * 60'000);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  for (int day = 0; day < days; ++day) {
    const std::int64_t opens = now - static_cast<std::int64_t>(days - day) * kDayMs;
    SQLite::Transaction tx(db);
    history.prune(opens);
    for (int i = 0; i < kOrdersPerDay; ++i) {
      const std::string number = "B" + std::to_string(i % 1000);
      const std::int64_t added = opens + kOpenMs * i / kOrdersPerDay;
      const std::int64_t ready = added + cooking_ms(random);
      history.added(number, added, 1 + i % 6);
      history.made_ready(number, ready);
      history.left(number, ready + pickup_ms(random));
    }
    tx.commit();
    if (day + 1 == 90 || day + 1 == days) {
      db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      std::printf("after %d busy days: %lld bytes (%.1f MB), %lld orders kept\n", day + 1,
                  static_cast<long long>(file_bytes(path)), file_bytes(path) / 1e6,
                  static_cast<long long>(db.execAndGet("SELECT count(*) FROM history").getInt64()));
    }
  }
  return 0;
}
