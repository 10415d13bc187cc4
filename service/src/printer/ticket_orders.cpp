#include "printer/ticket_orders.h"

#include "log_line.h"
#include "printer/ticket_excerpt.h"

namespace queue_service {

TicketOrders::TicketOrders(QueueStore& store, TicketNumber pattern, TapStatus& status)
    : store_(store), pattern_(std::move(pattern)), status_(status) {}

void TicketOrders::take(std::string_view text, const std::string& till) const {
  const auto number = pattern_.find(text);
  if (!number) {
    std::string excerpt = ticket_excerpt(text);
    log_line("printer: a ticket from " + till + " has no order number: " + excerpt);
    status_.ticket_without_number(std::move(excerpt));
    return;
  }
  try {
    switch (store_.add(*number).result) {
      case ChangeResult::Applied: log_line("printer: order " + *number + " from " + till); break;
      case ChangeResult::QueueFull:
        log_line("printer: order " + *number + " from " + till + " was not added: the queue is full");
        break;
      default: break;  // a reprint
    }
  } catch (const std::exception& e) {
    log_line("printer: order " + *number + " from " + till + " was not added: " + e.what());
  }
}

}  // namespace queue_service
