#include "queue_store.h"

#include "log_line.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>

namespace queue_service {
namespace {

// Marks the file as ours so that another program's database is refused instead of altered.
constexpr int kApplicationId = 0x4F425131;  // "OBQ1"
constexpr int kSchemaVersion = 1;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void check_is_ours(SQLite::Database& db) {
  const int app_id = db.execAndGet("PRAGMA application_id").getInt();
  if (app_id == kApplicationId) {
    if (db.execAndGet("PRAGMA user_version").getInt() != kSchemaVersion)
      throw StoreOpenError("it holds an unknown schema version");
  } else if (app_id != 0 || db.execAndGet("SELECT count(*) FROM sqlite_schema").getInt() != 0) {
    throw StoreOpenError("it belongs to another program");
  }
}

void create_schema(SQLite::Database& db) {
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(
      "CREATE TABLE IF NOT EXISTS orders ("
      " number TEXT PRIMARY KEY NOT NULL,"
      // Arrival order while waiting; renumbered when ready, so one column orders both lists.
      " seq INTEGER NOT NULL,"
      " ready_at_ms INTEGER"  // NULL while being prepared
      ")");
  db.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
  db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  tx.commit();
}

// Integrity, not only structure: a damaged index is how one number came to be stored twice.
void check_undamaged(SQLite::Database& db) {
  SQLite::Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.executeStep()) return;
  std::string problem = check.getColumn(0).getString();
  if (problem == "ok") return;
  // The first line only names the schema ("*** in database main ***").
  problem.erase(0, problem.find_last_of('\n') + 1);
  throw StoreOpenError("it is damaged (" + problem + "); move it away or restore a copy");
}

SQLite::Database open_database(const std::string& path) {
  try {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Until the file has passed the checks below, closing it must not write the log into it.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Exclusive before the first read: the WAL index then lives in this process's memory, not
    // in a shared -shm mapping that another process could truncate under us (SIGBUS), and a
    // second service cannot open the same file. The short wait covers a restart's overlap.
    db.exec("PRAGMA locking_mode=EXCLUSIVE");
    db.exec("PRAGMA mmap_size=0");
    db.setBusyTimeout(1000);
    try {
      check_is_ours(db);
      check_undamaged(db);
    } catch (const SQLite::Exception& e) {
      if ((e.getErrorCode() & 0xff) == SQLITE_BUSY)
        throw StoreOpenError("it is in use by another process (is another queue-service running?)");
      if ((e.getErrorCode() & 0xff) == SQLITE_CORRUPT)
        throw StoreOpenError(std::string("it is damaged (") + e.what() +
                             "); move it away or restore a copy");
      throw;
    }
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // WAL with FULL syncs the log on every commit: an answered change is on disk even after
    // a power cut, not only after a crash of this process.
    if (db.execAndGet("PRAGMA journal_mode=WAL").getString() != "wal")
      throw StoreOpenError("it cannot use WAL journaling");
    db.exec("PRAGMA synchronous=FULL");
    create_schema(db);
    return db;
  } catch (const std::exception& e) {
    throw StoreOpenError("cannot use database " + path + ": " + e.what());
  }
}

bool is_storage_failure(int sqlite_code) {
  switch (sqlite_code) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

std::int64_t next_seq(SQLite::Database& db) {
  return db.execAndGet("SELECT coalesce(max(seq), 0) + 1 FROM orders").getInt64();
}

enum class OrderState { Absent, Waiting, Ready };

OrderState state_of(SQLite::Database& db, std::string_view number) {
  SQLite::Statement query(db, "SELECT ready_at_ms IS NOT NULL FROM orders WHERE number = ?");
  query.bind(1, std::string(number));
  if (!query.executeStep()) return OrderState::Absent;
  return query.getColumn(0).getInt() ? OrderState::Ready : OrderState::Waiting;
}

}  // namespace

std::optional<QueueStore::FileIdentity> QueueStore::identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

QueueStore::QueueStore(const std::string& path, std::chrono::milliseconds ready_ttl)
    : db_(open_database(path)), ready_ttl_(ready_ttl) {
  // A file size limit must fail the write that meets it, not kill the service.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const std::string& file : {path, path + "-wal"}) {
    const auto identity = identity_of(file);
    if (!identity) throw StoreOpenError("cannot use database " + path + ": " + file + " is missing");
    files_.push_back({file, *identity});
  }
}

// A commit into a file that was removed or replaced is lost at the next start, so such a file
// ends all service until a restart opens what is at the path then.
void QueueStore::check_files() {
  if (!unavailable_.empty()) throw StoreUnavailable(unavailable_);
  for (const WatchedFile& file : files_) {
    if (identity_of(file.path) == file.identity) continue;
    unavailable_ = file.path + " was removed or replaced while in use; restart the service";
    throw StoreUnavailable(unavailable_);
  }
}

template <typename Work>
auto QueueStore::locked(Work work) {
  std::lock_guard lock(mutex_);
  check_files();
  try {
    return work();
  } catch (const SQLite::Exception& e) {
    if (is_storage_failure(e.getErrorCode() & 0xff))
      throw StoreUnavailable(std::string("database failure, nothing was changed: ") + e.what());
    throw;
  }
}

// Acknowledged only once it is known to be in the file at the path.
void QueueStore::commit(SQLite::Transaction& tx) {
  tx.commit();
  check_files();
}

std::int64_t QueueStore::expiry_cutoff_ms() const {
  return ready_ttl_.count() > 0 ? now_ms() - ready_ttl_.count() : INT64_MIN;
}

// Expired orders are filtered out of every read and deleted by the next change, so that no
// timer thread is needed and a number that expired can be added again at once.
void QueueStore::drop_expired() {
  SQLite::Statement purge(db_, "DELETE FROM orders WHERE ready_at_ms <= ?");
  purge.bind(1, expiry_cutoff_ms());
  purge.exec();
}

ChangeResult QueueStore::add(std::string_view number) {
  return locked([&] {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    if (state_of(db_, number) != OrderState::Absent) return ChangeResult::AlreadyInQueue;
    if (db_.execAndGet("SELECT count(*) FROM orders").getInt64() >= std::int64_t{kMaxOrders})
      return ChangeResult::QueueFull;
    SQLite::Statement insert(db_, "INSERT INTO orders (number, seq) VALUES (?, ?)");
    insert.bind(1, std::string(number));
    insert.bind(2, next_seq(db_));
    insert.exec();
    commit(tx);
    notify();
    return ChangeResult::Applied;
  });
}

ChangeResult QueueStore::mark_ready(std::string_view number) {
  return locked([&] {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    switch (state_of(db_, number)) {
      case OrderState::Absent: return ChangeResult::NotFound;
      case OrderState::Ready: return ChangeResult::AlreadyReady;
      case OrderState::Waiting: break;
    }
    SQLite::Statement update(db_, "UPDATE orders SET seq = ?, ready_at_ms = ? WHERE number = ?");
    update.bind(1, next_seq(db_));
    update.bind(2, now_ms());
    update.bind(3, std::string(number));
    update.exec();
    commit(tx);
    notify();
    return ChangeResult::Applied;
  });
}

ChangeResult QueueStore::remove(std::string_view number) {
  return locked([&] {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    SQLite::Statement erase(db_, "DELETE FROM orders WHERE number = ?");
    erase.bind(1, std::string(number));
    const bool removed = erase.exec() > 0;
    commit(tx);
    if (removed) notify();
    return removed ? ChangeResult::Applied : ChangeResult::NotFound;
  });
}

QueueSnapshot QueueStore::snapshot() {
  return locked([&] { return read_queue(); });
}

void QueueStore::on_change(ChangeListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void QueueStore::expire_ready() {
  locked([&] {
    SQLite::Statement expired(db_, "SELECT count(*) FROM orders WHERE ready_at_ms <= ?");
    expired.bind(1, expiry_cutoff_ms());
    if (!expired.executeStep() || expired.getColumn(0).getInt64() == 0) return;
    expired.reset();
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    commit(tx);
    notify();
  });
}

QueueSnapshot QueueStore::read_queue() {
  SQLite::Statement query(db_,
                          "SELECT number, ready_at_ms IS NOT NULL FROM orders"
                          " WHERE ready_at_ms IS NULL OR ready_at_ms > ? ORDER BY seq");
  query.bind(1, expiry_cutoff_ms());
  QueueSnapshot result;
  while (query.executeStep()) {
    auto& list = query.getColumn(1).getInt() ? result.done : result.wait;
    list.push_back(query.getColumn(0).getString());
  }
  return result;
}

void QueueStore::notify() {
  if (!listener_) return;
  try {
    listener_(read_queue());
  } catch (const std::exception& e) {
    // The change itself is committed and must still be answered as such.
    log_line(std::string("error: a change was not passed on to listeners: ") + e.what());
  }
}

}  // namespace queue_service
