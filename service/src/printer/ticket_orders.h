#pragma once

#include "printer/tap_status.h"
#include "printer/ticket_number.h"
#include "store/queue_store.h"

#include <string>
#include <string_view>

namespace queue_service {

// Puts the order that a ticket names into the queue as being prepared, just as staff adding
// it would; a reprint adds nothing. May wait for the disk.
class TicketOrders {
 public:
  TicketOrders(QueueStore& store, TicketNumber pattern, TapStatus& status);

  void take(std::string_view text, const std::string& till) const;

 private:
  QueueStore& store_;
  TicketNumber pattern_;
  TapStatus& status_;
};

}  // namespace queue_service
