/*
 * Counts refusals by kind and sums them up once per period. The first event after a quiet spell
 * arms the timer through start_period; when it fires, summarize writes the counts and clears them,
 * and the next event starts a new period. The running totals are atomics read without the lock,
 * while the period's state is shared under mutex_.
 */
#include "http/refusal_log.h"

#include "log_line.h"

#include <algorithm>
#include <string>

namespace queue_service {

std::uint64_t RefusalLog::total(Kind kind) const {
  return totals_[static_cast<std::size_t>(kind)].load(std::memory_order_relaxed);
}

void RefusalLog::count(Kind kind, const boost::asio::ip::address& peer) {
  totals_[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  start_period();
  ++unlogged_[static_cast<std::size_t>(kind)];
  if (kind != Kind::connection_refused) return;
  const auto known = refused_from_.find(peer);
  if (known != refused_from_.end()) ++known->second;
  else if (refused_from_.size() < kAddressesKept) refused_from_.emplace(peer, 1);
}

void RefusalLog::note(Kind kind, std::string_view line) {
  totals_[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    start_period();
    // The eleventh line of a period is the first to be only counted.
    if (lines_ == kLinesPerPeriod) {
      ++unlogged_[static_cast<std::size_t>(kind)];
      return;
    }
    ++lines_;
  }
  log_line(line);
}

void RefusalLog::start_period() {
  // One wait per period: setting the expiry again would cancel the pending one.
  if (counting_) return;
  counting_ = true;
  timer_.expires_after(kPeriod);
  timer_.async_wait([this](boost::system::error_code ec) {
    // A cancelled wait must not touch `this`, which may be gone by then.
    if (!ec) summarize();
  });
}

void RefusalLog::summarize() {
  std::string counts;
  {
    std::lock_guard lock(mutex_);
    const auto part = [&](Kind kind, std::string_view what) {
      const std::size_t n = unlogged_[static_cast<std::size_t>(kind)];
      if (n == 0) return;
      counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + std::string(what);
    };
    part(Kind::connection_refused, "connections refused");
    if (!refused_from_.empty()) {
      const auto busiest = std::max_element(
          refused_from_.begin(), refused_from_.end(),
          [](const auto& a, const auto& b) { return a.second < b.second; });
      counts += " (most from " + busiest->first.to_string() + ")";
    }
    part(Kind::idle_connection_closed, "idle connections closed to make room");
    part(Kind::error_answer, "more error answers");
    part(Kind::request_cut_off, "more requests cut off at the deadline");
    part(Kind::subscriber_dropped, "more event-stream subscribers dropped");
    counting_ = false;
    lines_ = 0;
    unlogged_ = {};
    refused_from_.clear();
  }
  // Written after the lock is released, so a slow log does not hold up callers.
  if (!counts.empty()) log_line("in the last 10 s: " + counts);
}

}  // namespace queue_service
