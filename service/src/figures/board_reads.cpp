/*
 * Holds the time and queue version of the latest board read under one mutex, so state() never
 * pairs one read's time with another's version.
 */
#include "figures/board_reads.h"

namespace queue_service {

void BoardReads::note(std::int64_t version, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  last_read_ms_ = at_ms;
  version_given_ = version;
}

BoardState BoardReads::state(std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  BoardState state{false, last_read_ms_, version_given_};
  // A read exactly 30,000 ms old still counts; before any read this is false.
  state.up_to_date = last_read_ms_ && now_ms - *last_read_ms_ <= kUpToDateMs;
  return state;
}

}  // namespace queue_service
