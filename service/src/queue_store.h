#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

struct QueueSnapshot {
  std::vector<std::string> wait;  // in order of arrival
  std::vector<std::string> done;  // in the order they became ready
};

enum class ChangeResult { Applied, NotFound, AlreadyInQueue, AlreadyReady, QueueFull };

// The database cannot be opened or is not one of ours; the message is one line.
class StoreOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database file is gone, was replaced, or an I/O error happened: nothing can be read
// or acknowledged until a restart opens the file again.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The order queue, kept in SQLite so that every answered change survives a crash.
// Safe to call from many threads; each change is one transaction.
class QueueStore {
 public:
  // A very large queue means a runaway client, not a busy kitchen.
  static constexpr std::size_t kMaxOrders = 1000;

  // ready_ttl of zero keeps ready orders until they are removed.
  QueueStore(const std::string& path, std::chrono::milliseconds ready_ttl);

  ChangeResult add(std::string_view number);
  ChangeResult mark_ready(std::string_view number);
  ChangeResult remove(std::string_view number);
  QueueSnapshot snapshot();

 private:
  std::int64_t expiry_cutoff_ms() const;
  void drop_expired();

  std::mutex mutex_;
  SQLite::Database db_;
  std::chrono::milliseconds ready_ttl_;
};

}  // namespace queue_service
