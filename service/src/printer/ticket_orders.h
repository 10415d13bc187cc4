#pragma once

#include "printer/tap_status.h"
#include "printer/ticket_number.h"
#include "store/queue_store.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <string>
#include <string_view>

namespace queue_service {

// Puts the order that a ticket names into the queue as being prepared, just as staff adding
// it would; a reprint adds nothing.
class TicketOrders {
 public:
  // More tickets than this waiting to be read are a flood, not a kitchen.
  static constexpr int kMaxWaiting = 256;

  // Tickets are taken on `work`, which may wait for the disk, in the order they are posted.
  TicketOrders(QueueStore& store, TicketNumber pattern, TapStatus& status,
               const boost::asio::any_io_executor& work);

  // From any thread; beyond kMaxWaiting the ticket is dropped with a log line.
  void post(std::string text, const std::string& till);
  void take(std::string_view text, const std::string& till) const;

 private:
  QueueStore& store_;
  TicketNumber pattern_;
  TapStatus& status_;
  boost::asio::strand<boost::asio::any_io_executor> work_;
  std::atomic<int> waiting_{0};
  std::atomic<bool> flooded_{false};
};

}  // namespace queue_service
