#include "store/demo_kitchen.h"

#include "log_line.h"

#include <string>

namespace queue_service {
namespace {

constexpr int kFirstNumber = 101;
constexpr int kLastNumber = 999;
constexpr std::size_t kBusyKitchen = 8;  // orders in preparation before the demo stops adding
constexpr std::size_t kFullCounter = 6;  // ready orders before customers always come first

}  // namespace

DemoKitchen::DemoKitchen(QueueStore& store, std::chrono::milliseconds step)
    : store_(store),
      step_(step),
      random_(std::random_device{}()),
      next_number_(std::uniform_int_distribution<int>(kFirstNumber, kLastNumber)(random_)),
      thread_([this] { run(); }) {}

DemoKitchen::~DemoKitchen() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DemoKitchen::run() {
  try {
    seed_if_empty();
  } catch (const std::exception& e) {
    log_line(std::string("error: demo kitchen: ") + e.what());
  }
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, step_, [this] { return stopping_; })) {
    lock.unlock();
    try {
      take_step();
    } catch (const std::exception& e) {
      log_line(std::string("error: demo kitchen: ") + e.what());
    }
    lock.lock();
  }
}

void DemoKitchen::seed_if_empty() {
  const QueueSnapshot queue = store_.snapshot();
  if (!queue.wait.empty() || !queue.done.empty()) return;
  for (int i = 0; i < 6; ++i) add_next_order();
  const auto waiting = store_.snapshot().wait;
  for (std::size_t i = 0; i < 3 && i < waiting.size(); ++i) store_.mark_ready(waiting[i]);
}

void DemoKitchen::take_step() {
  const QueueSnapshot queue = store_.snapshot();
  // Weights keep the panels between a few and a handful of orders each.
  const int add = queue.wait.size() < 3 ? 4 : queue.wait.size() < kBusyKitchen ? 2 : 0;
  const int ready = queue.wait.empty() ? 0 : 2;
  const int hand_out = queue.done.empty() ? 0 : queue.done.size() >= kFullCounter ? 6 : 1;
  const int roll = std::uniform_int_distribution<int>(0, add + ready + hand_out - 1)(random_);

  if (roll < add) {
    add_next_order();
  } else if (roll < add + ready) {
    // Kitchens do not always finish in order: take one of the two oldest.
    const std::size_t pick = queue.wait.size() > 1 ? random_() % 2 : 0;
    store_.mark_ready(queue.wait[pick]);
  } else {
    store_.remove(queue.done.front());
  }
}

void DemoKitchen::add_next_order() {
  const std::string number = std::to_string(next_number_);
  next_number_ = next_number_ == kLastNumber ? kFirstNumber : next_number_ + 1;
  store_.add(number);  // a number still in the queue is skipped, as a till would
}

}  // namespace queue_service
