#pragma once

#include "printer/escpos_reader.h"
#include "printer/job_spool.h"
#include "printer/printer_line.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace queue_service {

// The text of a ticket, and the till it came from.
using TicketSink = std::function<void(std::string text, const std::string& till)>;

// One print job from a till, from connect to hang-up. Its bytes go straight to the printer
// when the line is free, with the printer's answers going back; otherwise the tap answers
// status requests as a printer online with paper and keeps the job in the spool. Either way
// they are read for tickets as they pass. A till that falls silent has ended its job.
class TillSession : public std::enable_shared_from_this<TillSession> {
 public:
  TillSession(boost::asio::ip::tcp::socket till, PrinterLine& line, const TicketSink& tickets,
              std::chrono::milliseconds idle_limit, std::shared_ptr<void> place);

  void start();

 private:
  enum class Mode { Undecided, Connecting, Live, Local };

  void read();
  void take(std::size_t length);
  void connect(std::string_view first_bytes, std::string answers);
  void relay_answers();
  void printer_lost();
  void send_to_till(std::string bytes);
  void write_to_till();
  void end_job();
  void end_live_job();
  void keep_job();
  void close_till(bool reset);
  void arm_idle();

  boost::asio::ip::tcp::socket till_;
  PrinterLine& line_;
  const TicketSink& tickets_;
  std::chrono::milliseconds idle_limit_;
  std::shared_ptr<void> place_;  // held while connected, for the tap's count of tills
  std::string name_;
  Mode mode_ = Mode::Undecided;
  bool ended_ = false;
  bool closing_ = false;
  EscPosReader reader_;
  JobSpool::Draft draft_;
  bool drafted_ = false;
  std::optional<boost::asio::ip::tcp::socket> printer_;
  boost::asio::steady_timer idle_;
  boost::asio::steady_timer printer_timer_;
  std::array<char, std::size_t{64} * 1024> in_{};
  std::array<char, 4096> answers_in_{};
  std::string pending_;  // read while the printer was being reached
  std::deque<std::string> to_till_;
  bool writing_ = false;
};

}  // namespace queue_service
