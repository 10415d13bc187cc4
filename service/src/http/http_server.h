#pragma once

#include "events/event_hub.h"
#include "http/connection_budget.h"
#include "http/listen_address.h"
#include "http/route_table.h"
#include "http/refusal_log.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace queue_service {

struct ServerLimits {
  // From the moment a connection waits for a request until the request is in whole; a
  // byte now and then does not extend it.
  std::chrono::milliseconds request_deadline{10'000};
  // Main derives them from what the process may open; these are for the usual 1,024.
  BudgetLimits connections = BudgetLimits::for_total(896);
};

// The queue's HTTP/1.1 server: event-driven, so that slow or idle clients hold a socket and
// a little memory, never a thread.
class HttpServer {
 public:
  // `answers` runs the routes, which may wait for the disk; everything else runs on `io`.
  // `refusals` must outlive the server.
  HttpServer(boost::asio::io_context& io, boost::asio::any_io_executor answers, EventHub& hub,
             RefusalLog& refusals, ServerLimits limits);

  // Binds without SO_REUSEPORT, so a busy port is an error; returns the port, or 0.
  int listen(const ListenAddress& address);
  // Accepts connections once `io` runs; `routes` must outlive the server.
  void start(const RouteTable& routes);

  std::uint64_t connections_accepted() const { return accepted_.load(std::memory_order_relaxed); }
  std::size_t connections_open() const { return budget_->open(); }

  class Connection;

 private:
  friend class Connection;

  void accept();
  void open_connection(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::any_io_executor answers_;
  const RouteTable* routes_ = nullptr;
  EventHub& hub_;
  RefusalLog& refusals_;
  ServerLimits limits_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  // Shared with the connections, which may outlive the server while the loop winds down.
  std::shared_ptr<ConnectionBudget> budget_;
  // The whole answers to connections refused at a cap, by ConnectionBudget::Refusal.
  std::array<std::string, 2> refusal_answers_;
  // Taken by the one connection whose backup upload is in memory; shared, as the budget is.
  std::shared_ptr<std::atomic_flag> upload_slot_ = std::make_shared<std::atomic_flag>();
  std::atomic<std::uint64_t> accepted_{0};
};

}  // namespace queue_service
