#pragma once

#include "figures/preparation_histogram.h"
#include "figures/wait_estimate.h"
#include "store/order_history.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

struct QueueSnapshot {
  std::vector<std::string> wait;  // in order of arrival
  std::vector<std::string> done;  // in the order they became ready
  // Grows with every committed change and is never given to two different queues, across
  // restarts and database files, so a reader can tell an older queue from a newer one.
  std::int64_t version = 0;
  // How long an order added now will likely take; none with too little to go on.
  std::optional<WaitEstimate> estimate;
};

enum class ChangeResult {
  Applied,
  NotFound,
  AlreadyInQueue,
  AlreadyReady,
  QueueFull,
  // Only from undo:
  UnknownChange,
  UndoTooLate,
  ChangedSince,
  AlreadyUndone,
  NotUndoable,
};

// Where an order stands after a change.
enum class OrderState { Absent, Waiting, Ready };

struct ChangeOutcome {
  ChangeResult result;
  std::int64_t change = 0;  // when applied: the id that undo takes
  std::string number;       // the order changed; for undo, the one it put back
  OrderState state = OrderState::Absent;
};

// The database cannot be opened, is damaged, is in use by another process, or is not one of
// ours; the message is one line.
class StoreOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database failed to read or write, or its file is gone or was replaced (then until a
// restart opens the file again); the message is one line.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The order queue, kept in SQLite so that every answered change survives a crash.
// Safe to call from many threads; each change is one transaction. Every call throws
// StoreUnavailable when the file can no longer be trusted to keep what it is given.
class QueueStore {
 public:
  // Marks the file as ours so that another program's database is refused instead of altered.
  static constexpr int kApplicationId = 0x4F425131;  // "OBQ1"
  // 1: orders only; 2: adds the log of recent changes that undo reads; 3: adds the queue's
  // version; 4: adds the history of orders; 5: adds the wait each order was given.
  static constexpr int kSchemaVersion = 5;
  // A very large queue means a runaway client, not a busy kitchen.
  static constexpr std::size_t kMaxOrders = 1000;

  static constexpr std::chrono::milliseconds kDefaultUndoWindow{10'000};

  // ready_ttl of zero keeps ready orders until they are removed. A change can be undone for
  // undo_window after it was made.
  QueueStore(const std::string& path, std::chrono::milliseconds ready_ttl,
             std::chrono::milliseconds undo_window = kDefaultUndoWindow);

  ChangeOutcome add(std::string_view number);
  ChangeOutcome mark_ready(std::string_view number);
  ChangeOutcome remove(std::string_view number);
  // Puts the order back as it was before `change`, if nothing else touched it since. The
  // undo is a change of its own, which cannot be undone.
  ChangeOutcome undo(std::int64_t change);
  // The queue as it is now; a ready order whose time is over leaves by a committed change
  // first, so the queue served is always the one its version names.
  QueueSnapshot snapshot();
  std::chrono::milliseconds undo_window() const { return undo_window_; }

  // Called after each committed change with the queue as it now is, in commit order. It runs
  // while the store is locked, so it must be quick and must not call back into the store.
  using ChangeListener = std::function<void(const QueueSnapshot&)>;
  void on_change(ChangeListener listener);

  // Deletes the ready orders whose time is over; the listener hears of it like any change.
  // snapshot() does the same first; listeners learn of it from whichever comes first.
  void expire_ready();

  // Runs `work` on the queue's database in one transaction, under the store's lock, leaving the
  // queue and its version alone: for what is kept beside the queue, such as paired devices.
  void in_transaction(const std::function<void(SQLite::Database&)>& work);
  // A new version of the same queue, heard like any change: readers then take a document whose
  // other members changed.
  void bump_version();

  // The kept history of the orders added in [from_ms, to_ms), oldest first; `visit` runs
  // while the store is locked.
  void each_in_history(std::int64_t from_ms, std::int64_t to_ms,
                       const std::function<void(const HistoryRecord&)>& visit);
  const PreparationHistogram& preparation_times() const { return preparation_times_; }
  // The database and its log as they are on disk now.
  std::int64_t database_bytes() const;
  // The whole database as the bytes of a file of its own, read in one consistent state with
  // SQLite's online backup API while the store goes on.
  std::string database_copy();

 private:
  struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
  };
  struct WatchedFile {
    std::string path;
    FileIdentity identity;
  };

  static std::optional<FileIdentity> identity_of(const std::string& path);
  template <typename Work>
  auto locked(Work work);
  void commit(SQLite::Transaction& tx);
  void commit_expiry();
  void check_files();
  std::int64_t expiry_cutoff_ms() const;
  void drop_expired();
  std::int64_t next_seq();
  std::int64_t record_change(std::string_view number, int kind, std::int64_t before_seq,
                             std::optional<std::int64_t> before_ready_at_ms);
  // The queue without the ready orders whose time is over; `any_expired` tells if there were any.
  QueueSnapshot read_queue(bool* any_expired = nullptr);
  void notify();
  std::optional<WaitEstimate> current_estimate(std::size_t waiting);
  // For an order that meets `queue` orders, itself included.
  std::optional<WaitEstimate> estimate_for(std::size_t queue, std::int64_t now);

  std::mutex mutex_;
  SQLite::Database db_;
  std::int64_t version_;  // as committed; read back from the file only when it is opened
  std::chrono::milliseconds ready_ttl_;
  std::chrono::milliseconds undo_window_;
  ChangeListener listener_;
  OrderHistory history_;
  PreparationHistogram preparation_times_;
  // Recomputed after a change, and as the estimate's window slides on.
  std::optional<WaitEstimate> estimate_;
  std::int64_t estimate_version_ = -1;
  std::int64_t estimate_at_ms_ = 0;
  // The database and its log as opened; a path that leads elsewhere means changes would be lost.
  std::vector<WatchedFile> files_;
  std::string unavailable_;  // why, once a file was found gone or replaced
};

// What SQLite's integrity check finds wrong with `db`, in one line; nothing when it is sound.
std::optional<std::string> damage_in(SQLite::Database& db);

}  // namespace queue_service
