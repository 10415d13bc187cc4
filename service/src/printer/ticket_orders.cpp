/*
 * Reads posted tickets one at a time on a strand and adds the order number found in each to the
 * store. A ticket without a number goes to the log and the tap's status as an excerpt instead.
 */
#include "printer/ticket_orders.h"

#include "log_line.h"
#include "printer/ticket_excerpt.h"

#include <boost/asio/post.hpp>

namespace queue_service {

TicketOrders::TicketOrders(QueueStore& store, TicketNumber pattern, TapStatus& status,
                           const boost::asio::any_io_executor& work)
    : store_(store), pattern_(std::move(pattern)), status_(status), work_(boost::asio::make_strand(work)) {}

void TicketOrders::post(std::string text, const std::string& till) {
  if (waiting_ >= kMaxWaiting) {
    // The exchange returns the old flag, so only the first ticket dropped in a flood is logged;
    // the flag clears once the backlog is down to zero.
    if (!flooded_.exchange(true))
      log_line("printer: tickets from " + till + " come faster than they can be read; some are not");
    return;
  }
  ++waiting_;
  // The task holds a bare `this`, so this object must outlive the tasks it has posted. The text
  // and till name are captured by value, as the caller's may be gone by then.
  boost::asio::post(work_, [this, text = std::move(text), till] {
    take(text, till);
    if (--waiting_ == 0) flooded_ = false;
  });
}

void TicketOrders::take(std::string_view text, const std::string& till) const {
  const auto number = pattern_.find(text);
  if (!number) {
    std::string excerpt = ticket_excerpt(text);
    log_line("printer: a ticket from " + till + " has no order number: " + excerpt);
    status_.ticket_without_number(std::move(excerpt));
    return;
  }
  // A failed add is logged here with its number, rather than thrown into the thread that runs the
  // strand.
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
