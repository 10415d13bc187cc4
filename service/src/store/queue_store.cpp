#include "store/queue_store.h"

#include "log_line.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>

namespace queue_service {
namespace {

// The estimate's window moves on while nothing changes; a minute is well within its precision.
constexpr std::int64_t kEstimateRefreshMs = 60'000;

enum ChangeKind { kAdd = 0, kReady = 1, kRemove = 2, kUndo = 3 };

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Microseconds since 1970 stay exact in a JavaScript number (below 2^53) until the year 2255.
std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void check_is_ours(SQLite::Database& db) {
  const int app_id = db.execAndGet("PRAGMA application_id").getInt();
  if (app_id == QueueStore::kApplicationId) {
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version < 1 || version > QueueStore::kSchemaVersion)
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
  // Changes young enough to be undone, with what undo needs to put the order back.
  db.exec(
      "CREATE TABLE IF NOT EXISTS changes ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: an old id stays too late
      " number TEXT NOT NULL,"
      " kind INTEGER NOT NULL,"
      " at_ms INTEGER NOT NULL,"
      " before_seq INTEGER,"
      " before_ready_at_ms INTEGER,"
      " undone INTEGER NOT NULL DEFAULT 0"
      ")");
  db.exec("CREATE INDEX IF NOT EXISTS changes_by_number ON changes (number, id)");
  // Every change forgets the log's expired entries and takes the next position from it: both
  // would scan the whole window's log without these.
  db.exec("CREATE INDEX IF NOT EXISTS changes_by_time ON changes (at_ms)");
  db.exec("CREATE INDEX IF NOT EXISTS changes_by_position ON changes (before_seq)");
  // The queue's version, in one row. Each start lifts it to the present time in microseconds
  // at least: a new file, or one restored from a backup, then never answers with a version
  // below what readers saw from the file it replaces. Kept in the file, it still grows when
  // the clock has gone back since.
  db.exec(
      "CREATE TABLE IF NOT EXISTS queue_version ("
      " id INTEGER PRIMARY KEY CHECK (id = 1),"
      " value INTEGER NOT NULL"
      ")");
  SQLite::Statement lift(db,
                         "INSERT INTO queue_version (id, value) VALUES (1, ?)"
                         " ON CONFLICT (id) DO UPDATE SET value = max(value, excluded.value)");
  lift.bind(1, now_us());
  lift.exec();
  OrderHistory::create_schema(db);
  db.exec("PRAGMA application_id=" + std::to_string(QueueStore::kApplicationId));
  db.exec("PRAGMA user_version=" + std::to_string(QueueStore::kSchemaVersion));
  tx.commit();
}

void check_undamaged(SQLite::Database& db) {
  if (const auto problem = damage_in(db))
    throw StoreOpenError("it is damaged (" + *problem + "); move it away or restore a copy");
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

struct OrderRow {
  OrderState state = OrderState::Absent;
  std::int64_t seq = 0;
  std::optional<std::int64_t> ready_at_ms;
};

OrderRow order_row(SQLite::Database& db, std::string_view number) {
  SQLite::Statement query(db, "SELECT seq, ready_at_ms FROM orders WHERE number = ?");
  query.bind(1, std::string(number));
  if (!query.executeStep()) return {};
  OrderRow row{OrderState::Waiting, query.getColumn(0).getInt64(), std::nullopt};
  if (!query.getColumn(1).isNull()) {
    row.state = OrderState::Ready;
    row.ready_at_ms = query.getColumn(1).getInt64();
  }
  return row;
}

OrderState state_of(SQLite::Database& db, std::string_view number) {
  return order_row(db, number).state;
}

ChangeOutcome refused(ChangeResult result, std::string number = {}) {
  return {result, 0, std::move(number), OrderState::Absent};
}

void bind_optional(SQLite::Statement& statement, int index, std::optional<std::int64_t> value) {
  if (value) statement.bind(index, *value);
  else statement.bind(index);
}

}  // namespace

// Integrity, not only structure: a damaged index is how one number came to be stored twice.
std::optional<std::string> damage_in(SQLite::Database& db) {
  SQLite::Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.executeStep()) return std::nullopt;
  std::string problem = check.getColumn(0).getString();
  if (problem == "ok") return std::nullopt;
  // The first line only names the schema ("*** in database main ***").
  problem.erase(0, problem.find_last_of('\n') + 1);
  return problem;
}

std::optional<QueueStore::FileIdentity> QueueStore::identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

QueueStore::QueueStore(const std::string& path, std::chrono::milliseconds ready_ttl,
                       std::chrono::milliseconds undo_window)
    : db_(open_database(path)),
      version_(db_.execAndGet("SELECT value FROM queue_version").getInt64()),
      ready_ttl_(ready_ttl),
      undo_window_(undo_window),
      history_(db_) {
  // A file size limit must fail the write that meets it, not kill the service.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const std::string& file : {path, path + "-wal"}) {
    const auto identity = identity_of(file);
    if (!identity) {
      std::string message = "cannot use database " + path;
      message += ": " + file + " is missing";
      throw StoreOpenError(message);
    }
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

// Acknowledged only once it is known to be in the file at the path. Every commit changes the
// queue, so each gives it a new version.
void QueueStore::commit(SQLite::Transaction& tx) {
  db_.exec("UPDATE queue_version SET value = value + 1");
  tx.commit();
  ++version_;
  check_files();
}

std::int64_t QueueStore::expiry_cutoff_ms() const {
  return ready_ttl_.count() > 0 ? now_ms() - ready_ttl_.count() : INT64_MIN;
}

// Expired orders are filtered out of every read and deleted by the next change, so that no
// timer thread is needed and a number that expired can be added again at once.
void QueueStore::drop_expired() {
  if (ready_ttl_.count() > 0) history_.expired(expiry_cutoff_ms(), ready_ttl_.count());
  SQLite::Statement purge(db_, "DELETE FROM orders WHERE ready_at_ms <= ?");
  purge.bind(1, expiry_cutoff_ms());
  purge.exec();
}

// Seats after every order there is or that an undo may put back, so places stay unique.
std::int64_t QueueStore::next_seq() {
  return db_
             .execAndGet(
                 "SELECT max(coalesce((SELECT max(seq) FROM orders), 0),"
                 " coalesce((SELECT max(before_seq) FROM changes), 0)) + 1")
             .getInt64();
}

// Logs the change for undo, and forgets those whose window has passed.
std::int64_t QueueStore::record_change(std::string_view number, int kind, std::int64_t before_seq,
                                       std::optional<std::int64_t> before_ready_at_ms) {
  const std::int64_t now = now_ms();
  SQLite::Statement forget(db_, "DELETE FROM changes WHERE at_ms < ?");
  forget.bind(1, now - undo_window_.count());
  forget.exec();
  SQLite::Statement insert(db_,
                           "INSERT INTO changes (number, kind, at_ms, before_seq, before_ready_at_ms)"
                           " VALUES (?, ?, ?, ?, ?)");
  insert.bind(1, std::string(number));
  insert.bind(2, kind);
  insert.bind(3, now);
  insert.bind(4, before_seq);
  bind_optional(insert, 5, before_ready_at_ms);
  insert.exec();
  return db_.getLastInsertRowid();
}

ChangeOutcome QueueStore::add(std::string_view number) {
  return locked([&]() -> ChangeOutcome {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    if (state_of(db_, number) != OrderState::Absent) return refused(ChangeResult::AlreadyInQueue);
    if (db_.execAndGet("SELECT count(*) FROM orders").getInt64() >= std::int64_t{kMaxOrders})
      return refused(ChangeResult::QueueFull);
    const std::int64_t seq = next_seq();
    SQLite::Statement insert(db_, "INSERT INTO orders (number, seq) VALUES (?, ?)");
    insert.bind(1, std::string(number));
    insert.bind(2, seq);
    insert.exec();
    const std::int64_t now = now_ms();
    history_.prune(now);
    const std::int64_t queue = db_.execAndGet("SELECT count(*) FROM orders WHERE ready_at_ms IS NULL").getInt64();
    history_.added(number, now, queue, estimate_for(static_cast<std::size_t>(queue), now));
    const std::int64_t change = record_change(number, kAdd, seq, std::nullopt);
    commit(tx);
    notify();
    return {ChangeResult::Applied, change, std::string(number), OrderState::Waiting};
  });
}

ChangeOutcome QueueStore::mark_ready(std::string_view number) {
  return locked([&]() -> ChangeOutcome {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    const OrderRow before = order_row(db_, number);
    switch (before.state) {
      case OrderState::Absent: return refused(ChangeResult::NotFound);
      case OrderState::Ready: return refused(ChangeResult::AlreadyReady);
      case OrderState::Waiting: break;
    }
    const std::int64_t now = now_ms();
    SQLite::Statement update(db_, "UPDATE orders SET seq = ?, ready_at_ms = ? WHERE number = ?");
    update.bind(1, next_seq());
    update.bind(2, now);
    update.bind(3, std::string(number));
    update.exec();
    const auto took_ms = history_.made_ready(number, now);
    const std::int64_t change = record_change(number, kReady, before.seq, std::nullopt);
    commit(tx);
    if (took_ms) preparation_times_.observe(*took_ms);
    notify();
    return {ChangeResult::Applied, change, std::string(number), OrderState::Ready};
  });
}

ChangeOutcome QueueStore::remove(std::string_view number) {
  return locked([&]() -> ChangeOutcome {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    const OrderRow before = order_row(db_, number);
    if (before.state == OrderState::Absent) return refused(ChangeResult::NotFound);
    SQLite::Statement erase(db_, "DELETE FROM orders WHERE number = ?");
    erase.bind(1, std::string(number));
    erase.exec();
    history_.left(number, now_ms());
    const std::int64_t change = record_change(number, kRemove, before.seq, before.ready_at_ms);
    commit(tx);
    notify();
    return {ChangeResult::Applied, change, std::string(number), OrderState::Absent};
  });
}

ChangeOutcome QueueStore::undo(std::int64_t change) {
  return locked([&]() -> ChangeOutcome {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    drop_expired();
    SQLite::Statement query(db_,
                            "SELECT number, kind, at_ms, before_seq, before_ready_at_ms, undone,"
                            " EXISTS (SELECT 1 FROM changes later"
                            "         WHERE later.number = changes.number AND later.id > changes.id)"
                            " FROM changes WHERE id = ?");
    query.bind(1, change);
    if (!query.executeStep()) {
      // Ids are never reused, so one below the last given out was forgotten, not invented.
      const std::int64_t last =
          db_.execAndGet("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'changes'")
              .getInt64();
      return refused(change > 0 && change <= last ? ChangeResult::UndoTooLate
                                                  : ChangeResult::UnknownChange);
    }
    const std::string number = query.getColumn(0).getString();
    const int kind = query.getColumn(1).getInt();
    const std::int64_t before_seq = query.getColumn(3).getInt64();
    std::optional<std::int64_t> before_ready_at_ms;
    if (!query.getColumn(4).isNull()) before_ready_at_ms = query.getColumn(4).getInt64();
    if (kind == kUndo) return refused(ChangeResult::NotUndoable, number);
    if (query.getColumn(5).getInt()) return refused(ChangeResult::AlreadyUndone, number);
    if (query.getColumn(2).getInt64() + undo_window_.count() < now_ms())
      return refused(ChangeResult::UndoTooLate, number);
    if (query.getColumn(6).getInt()) return refused(ChangeResult::ChangedSince, number);
    query.reset();

    // The log says nothing else touched the order; its state must agree, since expiry
    // removes ready orders without a logged change.
    const OrderState now = state_of(db_, number);
    OrderState restored = OrderState::Absent;
    switch (kind) {
      case kAdd: {
        if (now != OrderState::Waiting) return refused(ChangeResult::ChangedSince, number);
        SQLite::Statement erase(db_, "DELETE FROM orders WHERE number = ?");
        erase.bind(1, number);
        erase.exec();
        history_.forget_added(number);
        break;
      }
      case kReady: {
        if (now != OrderState::Ready) return refused(ChangeResult::ChangedSince, number);
        SQLite::Statement update(db_,
                                 "UPDATE orders SET seq = ?, ready_at_ms = NULL WHERE number = ?");
        update.bind(1, before_seq);
        update.bind(2, number);
        update.exec();
        history_.forget_ready(number);
        restored = OrderState::Waiting;
        break;
      }
      default: {
        if (now != OrderState::Absent) return refused(ChangeResult::ChangedSince, number);
        if (db_.execAndGet("SELECT count(*) FROM orders").getInt64() >= std::int64_t{kMaxOrders})
          return refused(ChangeResult::QueueFull, number);
        SQLite::Statement insert(db_,
                                 "INSERT INTO orders (number, seq, ready_at_ms) VALUES (?, ?, ?)");
        insert.bind(1, number);
        insert.bind(2, before_seq);
        bind_optional(insert, 3, before_ready_at_ms);
        insert.exec();
        history_.forget_left(number);
        restored = before_ready_at_ms ? OrderState::Ready : OrderState::Waiting;
        break;
      }
    }
    SQLite::Statement mark(db_, "UPDATE changes SET undone = 1 WHERE id = ?");
    mark.bind(1, change);
    mark.exec();
    const std::int64_t undo_change = record_change(number, kUndo, 0, std::nullopt);
    commit(tx);
    notify();
    return {ChangeResult::Applied, undo_change, number, restored};
  });
}

QueueSnapshot QueueStore::snapshot() {
  return locked([&] {
    bool any_expired = false;
    QueueSnapshot queue = read_queue(&any_expired);
    if (!any_expired) return queue;
    try {
      commit_expiry();
      return read_queue();
    } catch (const SQLite::Exception&) {
      // Served as read all the same: the queue is still right, only its version is behind, and
      // the next change reports what is wrong with the store.
      return queue;
    }
  });
}

void QueueStore::on_change(ChangeListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void QueueStore::expire_ready() {
  locked([&] {
    SQLite::Statement expired(db_, "SELECT EXISTS (SELECT 1 FROM orders WHERE ready_at_ms <= ?)");
    expired.bind(1, expiry_cutoff_ms());
    if (!expired.executeStep() || expired.getColumn(0).getInt() == 0) return;
    expired.reset();
    commit_expiry();
  });
}

// Expired orders leave by a change of their own, heard like any other.
void QueueStore::commit_expiry() {
  SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
  drop_expired();
  commit(tx);
  notify();
}

void QueueStore::in_transaction(const std::function<void(SQLite::Database&)>& work) {
  locked([&] {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    work(db_);
    tx.commit();
    check_files();
  });
}

void QueueStore::bump_version() {
  locked([&] {
    SQLite::Transaction tx(db_, SQLite::TransactionBehavior::IMMEDIATE);
    commit(tx);
    notify();
  });
}

void QueueStore::each_in_history(std::int64_t from_ms, std::int64_t to_ms,
                                 const std::function<void(const HistoryRecord&)>& visit) {
  locked([&] { history_.each_added(from_ms, to_ms, visit); });
}

std::string QueueStore::database_copy() {
  return locked([&] {
    SQLite::Database copy(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(copy.getHandle(), "main", db_.getHandle(), "main");
    if (!backup) throw SQLite::Exception(copy.getHandle(), sqlite3_errcode(copy.getHandle()));
    const int stepped = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) throw SQLite::Exception(sqlite3_errstr(stepped), stepped);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(copy.getHandle(), "main", &size, 0);
    if (!bytes) throw SQLite::Exception("no memory for a copy of the database", SQLITE_NOMEM);
    std::string file(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    // The header still says WAL, as the live file does; a file on its own must open without
    // a log beside it, and the store switches it to WAL again when it opens it.
    constexpr std::size_t kWriteVersion = 18, kReadVersion = 19;
    if (file.size() > kReadVersion) file[kWriteVersion] = file[kReadVersion] = 1;
    return file;
  });
}

std::int64_t QueueStore::database_bytes() const {
  std::int64_t bytes = 0;
  for (const WatchedFile& file : files_) {
    struct stat status {};
    if (::stat(file.path.c_str(), &status) == 0) bytes += status.st_size;
  }
  return bytes;
}

std::optional<WaitEstimate> QueueStore::estimate_for(std::size_t queue, std::int64_t now) {
  return WaitEstimator::estimate(history_.known_since(now - WaitEstimator::kWindowMs),
                                 history_.same_hours_before(now, WaitEstimator::kEnoughOrders), queue, now);
}

// Under the lock. An estimate that cannot be read is left out rather than failing the queue.
// It is for an order added now, behind those waiting.
std::optional<WaitEstimate> QueueStore::current_estimate(std::size_t waiting) {
  const std::int64_t now = now_ms();
  if (estimate_version_ == version_ && now - estimate_at_ms_ < kEstimateRefreshMs) return estimate_;
  try {
    estimate_ = estimate_for(waiting + 1, now);
  } catch (const SQLite::Exception&) {
    estimate_.reset();
  }
  estimate_version_ = version_;
  estimate_at_ms_ = now;
  return estimate_;
}

QueueSnapshot QueueStore::read_queue(bool* any_expired) {
  SQLite::Statement query(db_, "SELECT number, ready_at_ms FROM orders ORDER BY seq");
  const std::int64_t cutoff = expiry_cutoff_ms();
  QueueSnapshot result;
  result.version = version_;
  while (query.executeStep()) {
    const SQLite::Column ready_at_ms = query.getColumn(1);
    if (ready_at_ms.isNull())
      result.wait.push_back(query.getColumn(0).getString());
    else if (ready_at_ms.getInt64() > cutoff)
      result.done.push_back(query.getColumn(0).getString());
    else if (any_expired)
      *any_expired = true;
  }
  result.estimate = current_estimate(result.wait.size());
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
