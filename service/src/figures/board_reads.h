#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace queue_service {

struct BoardState {
  bool up_to_date = false;
  std::optional<std::int64_t> last_read_ms;    // none: not since the service started
  std::optional<std::int64_t> version_given;  // the queue's version at that read
};

// The board on this machine reads the queue every few seconds; a board whose reads stopped
// shows an old queue, however alive its screen looks. Thread-safe.
class BoardReads {
 public:
  // Well over the board's period of 10 s, so that one late poll is no alarm.
  static constexpr std::int64_t kUpToDateMs = 30'000;

  void note(std::int64_t version, std::int64_t at_ms);
  // Up to date: read lately. Each read brings the queue as it is then, so a board that
  // keeps reading is never more than one period behind a change.
  BoardState state(std::int64_t now_ms) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::int64_t> last_read_ms_;
  std::optional<std::int64_t> version_given_;
};

}  // namespace queue_service
