#pragma once

#include "store/queue_store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace queue_service {

// A simulated kitchen for showrooms: every step it takes a new order, finishes one or hands
// one out, keeping both panels of the board busy. Starts from a few orders when the queue is
// empty. Stops when destroyed.
class DemoKitchen {
 public:
  explicit DemoKitchen(QueueStore& store,
                       std::chrono::milliseconds step = std::chrono::seconds(2));
  ~DemoKitchen();

  DemoKitchen(const DemoKitchen&) = delete;
  DemoKitchen& operator=(const DemoKitchen&) = delete;

 private:
  void run();
  void seed_if_empty();
  void take_step();
  void add_next_order();

  QueueStore& store_;
  std::chrono::milliseconds step_;
  std::mt19937 random_;
  int next_number_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace queue_service
