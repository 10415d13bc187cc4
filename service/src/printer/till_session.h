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
#include <string>

namespace queue_service {

// The text of a ticket, and the till it came from.
using TicketSink = std::function<void(std::string text, const std::string& till)>;

struct TillLimits {
  // A till silent this long has finished its job, or never meant to send one.
  std::chrono::milliseconds idle{30'000};
  // From connecting to the end of the job, so that a till that trickles holds no one up.
  std::chrono::milliseconds job{20'000};
};

// One print job from a till, from connect to hang-up. Its bytes go to the spool as they come,
// and from there straight on to the printer when the line is free, with the printer's answers
// going back; otherwise the tap answers status requests as a printer online with paper. Either
// way they are read for tickets as they pass. The till is told its job was taken, by a close,
// only once the job is on disk; a reset tells it the job was refused.
class TillSession : public std::enable_shared_from_this<TillSession> {
 public:
  TillSession(boost::asio::ip::tcp::socket till, PrinterLine& line, const TicketSink& tickets, TillLimits limits);

  void start();
  const std::string& address() const { return name_; }
  bool over() const { return ended_; }
  // Its place goes to another till: the job, if any, is refused.
  void let_go();

 private:
  void read();
  void take(std::size_t length);
  void go_live();
  void send_to_till(std::string bytes);
  void write_to_till();
  void end_job();
  void refuse(const std::string& why);
  void close_till(bool reset);
  void arm_idle();
  void arm_deadline();

  boost::asio::ip::tcp::socket till_;
  PrinterLine& line_;
  const TicketSink& tickets_;
  TillLimits limits_;
  std::string name_;
  bool live_ = false;             // the job is on the printer line as it arrives
  bool printer_answers_ = false;  // and the printer answers the till's status requests
  std::string owed_;              // the tap's answers to requests the printer has yet to answer
  bool ended_ = false;
  bool closing_ = false;
  std::chrono::steady_clock::time_point last_bytes_at_;
  EscPosReader reader_;
  JobSpool::Draft draft_;
  bool drafted_ = false;
  boost::asio::steady_timer idle_;
  boost::asio::steady_timer deadline_;
  std::array<char, std::size_t{64} * 1024> in_{};
  std::deque<std::string> to_till_;
  bool writing_ = false;
};

}  // namespace queue_service
