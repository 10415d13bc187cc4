#pragma once

#include "http/listen_address.h"
#include "printer/printer_line.h"
#include "printer/tap_status.h"
#include "printer/till_session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace queue_service {

struct TapSettings {
  ListenAddress listen;
  std::optional<ListenAddress> forward;  // none: tickets are read, and go nowhere else
  std::filesystem::path spool_directory;
  // A till silent this long has finished its job, or never meant to send one.
  std::chrono::milliseconds idle_limit{30'000};
  // How often the spool tries a printer that could not be reached.
  std::chrono::milliseconds retry{2'000};
};

// Stands in for the kitchen printer on the shop's network (raw TCP, port 9100): tills print
// to it, it passes each job on to the real printer and hands each ticket's text to `tickets`.
// Everything runs on `io`, which one thread runs.
class PrinterTap {
 public:
  // Far more tills than a shop has; a flood of connections finds the door shut.
  static constexpr std::size_t kMaxTills = 32;

  // Throws SpoolError when the spool cannot be used.
  PrinterTap(boost::asio::io_context& io, TapSettings settings, TicketSink tickets, TapStatus& status);

  // The port it listens on, or 0 when it cannot.
  int listen();
  void start();

 private:
  void accept();

  TapSettings settings_;
  TicketSink tickets_;
  PrinterLine line_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  std::shared_ptr<void> tills_;  // one reference per till connected, besides this one
  bool said_full_ = false;
};

}  // namespace queue_service
