#pragma once

#include "http/listen_address.h"
#include "printer/printer_line.h"
#include "printer/tap_status.h"
#include "printer/till_session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>

namespace queue_service {

struct TapSettings {
  ListenAddress listen;
  std::optional<ListenAddress> forward;  // none: tickets are read, and go nowhere else
  std::filesystem::path spool_directory;
  TillLimits till;
  LineLimits line;
};

// Stands in for the kitchen printer on the shop's network (raw TCP, port 9100): tills print
// to it, it passes each job on to the real printer and hands each ticket's text to `tickets`.
// Everything runs on `io`, which one thread runs.
class PrinterTap {
 public:
  // Far more tills than a shop has; beyond it, a new till takes the place of a connection
  // from the machine that holds the most.
  static constexpr std::size_t kMaxTills = 32;

  // Throws SpoolError when the spool cannot be used.
  PrinterTap(boost::asio::io_context& io, TapSettings settings, TicketSink tickets, TapStatus& status);

  // The port it listens on, or 0 when it cannot.
  int listen();
  void start();

 private:
  void accept();
  void admit(boost::asio::ip::tcp::socket till);

  TapSettings settings_;
  TicketSink tickets_;
  PrinterLine line_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  std::list<std::weak_ptr<TillSession>> tills_;  // in the order they connected
  bool said_full_ = false;
};

}  // namespace queue_service
