#pragma once

#include "printer/job_spool.h"
#include "printer/tap_status.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace queue_service {

// The one way to the kitchen printer, which takes one job at a time: either a till's job
// passing through, or the spool delivering the jobs that waited, oldest first, one
// connection each, retried until the printer takes them. Runs on one thread.
class PrinterLine {
 public:
  PrinterLine(boost::asio::io_context& io, std::optional<boost::asio::ip::tcp::endpoint> printer,
              std::filesystem::path spool_directory, std::chrono::milliseconds retry,
              TapStatus& status);

  bool configured() const { return printer_.has_value(); }
  const boost::asio::ip::tcp::endpoint& printer() const { return *printer_; }
  JobSpool& spool() { return spool_; }

  // A job may go straight through: no other on the line, none waiting to go first, and the
  // printer not known to be down.
  bool free() const;
  void take();
  void release(bool printer_answered);
  // A job was put in the spool.
  void job_kept();

 private:
  void deliver();
  void send_chunk();
  void hang_up();
  void drain();
  void delivered();
  void delivery_failed();
  void mark_down();
  void retry_later();
  void publish();

  std::optional<boost::asio::ip::tcp::endpoint> printer_;
  JobSpool spool_;
  std::chrono::milliseconds retry_;
  TapStatus& status_;
  bool busy_ = false;
  bool down_ = false;
  bool retry_pending_ = false;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer retry_timer_;
  int job_fd_ = -1;
  std::vector<char> chunk_;
  std::array<char, 512> answers_{};  // the printer's answers to a spooled job reach no till
};

}  // namespace queue_service
