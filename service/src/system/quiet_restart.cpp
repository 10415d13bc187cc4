/*
 * Looks at the queue at intervals and has the engine restart once an update is installed and the
 * quiet has lasted. The timer only posts to `answers_`, where the look runs; the next wait begins
 * after it, so the looks of one loop never overlap.
 */
#include "system/quiet_restart.h"

#include "log_line.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace queue_service {
namespace {

// A few looks within the quiet, and no more often than a kitchen changes.
QuietMoment::Clock::duration look_every(QuietMoment::Clock::duration quiet) {
  // Five minutes of quiet would give 30 seconds, cut to 15; two seconds give 200 milliseconds.
  return std::clamp<QuietMoment::Clock::duration>(quiet / 10, std::chrono::milliseconds(100),
                                                  std::chrono::seconds(15));
}

}  // namespace

QuietRestart::QuietRestart(const boost::asio::any_io_executor& io,
                           boost::asio::any_io_executor answers, QueueStore& store,
                           UpdateEngine& engine, QuietMoment::Clock::duration quiet)
    : answers_(std::move(answers)),
      store_(store),
      engine_(engine),
      timer_(io),
      every_(look_every(quiet)),
      rule_(quiet) {}

void QuietRestart::start() { wait(); }

void QuietRestart::wait() {
  timer_.expires_after(every_);
  timer_.async_wait([this](boost::system::error_code ec) {
    // A cancelled timer ends the loop, as nothing arms it again.
    if (ec) return;
    boost::asio::post(answers_, [this] {
      look();
      wait();
    });
  });
}

void QuietRestart::look() {
  try {
    const QueueSnapshot queue = store_.snapshot();
    const bool installed = engine_.status().state == UpdateState::installed;
    const auto now = QuietMoment::Clock::now();
    // Taken after the store and engine were asked and released before the restart, so it is held
    // only while the rule is used.
    const std::lock_guard lock(mutex_);
    rule_.look(queue.wait, queue.done, now);
    if (!rule_.restart_due(installed, now)) return;
  } catch (const StoreUnavailable&) {
    return;  // no way to tell whether the kitchen is busy: not now
  }
  log_line("an update is installed and no order has been prepared for a while: restarting into it");
  engine_.restart();
}

}  // namespace queue_service
