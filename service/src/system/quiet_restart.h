#pragma once

#include "store/queue_store.h"
#include "system/quiet_moment.h"
#include "system/update_engine.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <mutex>

namespace queue_service {

// Restarts the box into an installed update at the first quiet moment: it looks at the queue
// now and then, and asks the engine to restart once no order has been prepared for `quiet`.
class QuietRestart {
 public:
  // `store` and `engine` must outlive it. Looks are timed on `io` and read the queue on
  // `answers`, since reading it may wait for the disk.
  QuietRestart(const boost::asio::any_io_executor& io, boost::asio::any_io_executor answers,
               QueueStore& store, UpdateEngine& engine, QuietMoment::Clock::duration quiet);

  void start();

 private:
  void wait();
  void look();

  boost::asio::any_io_executor answers_;
  QueueStore& store_;
  UpdateEngine& engine_;
  boost::asio::steady_timer timer_;
  const QuietMoment::Clock::duration every_;
  std::mutex mutex_;
  QuietMoment rule_;
};

}  // namespace queue_service
