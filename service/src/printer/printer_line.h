#pragma once

#include "printer/job_spool.h"
#include "printer/tap_status.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace queue_service {

struct LineLimits {
  // How often a printer that could not be reached is tried again.
  std::chrono::milliseconds retry{2'000};
  // A printer that takes no byte of its job for this long is stuck (out of paper, jammed).
  std::chrono::milliseconds stuck{30'000};
};

// The till whose job is on the line, while it is connected.
struct LiveTill {
  std::function<void(std::string bytes)> answers;  // the printer's answers, for the till
  std::function<void()> printer_silent;            // from now on the tap answers for it
};

// The one way to the kitchen printer, which takes one job at a time: either a till's job
// passing through as it arrives, or the jobs that waited in the spool, in the order they
// began, one connection each, tried again until the printer takes one whole. A job that the
// printer stops taking stays on the line: nothing of it may reach the printer after a later
// job, and a connection given up is reset, so that none of its bytes trickle in later.
// Runs on one thread.
class PrinterLine {
 public:
  PrinterLine(boost::asio::io_context& io, std::optional<boost::asio::ip::tcp::endpoint> printer,
              std::filesystem::path spool_directory, LineLimits limits, TapStatus& status);
  ~PrinterLine();
  PrinterLine(const PrinterLine&) = delete;
  PrinterLine& operator=(const PrinterLine&) = delete;

  bool configured() const { return printer_.has_value(); }
  JobSpool& spool() { return spool_; }

  // A job may go straight through: no other on the line, none waiting to go first, and the
  // printer not known to be down or stuck.
  bool free() const;
  // Puts the job that `draft` holds on the line as it arrives; false when it cannot be read.
  bool go_live(const JobSpool::Draft& draft, LiveTill till);
  // The live job's draft holds `bytes` now.
  void grew(std::uint64_t bytes);
  // The live job arrived whole and is in the spool.
  void live_job_kept();
  // The live job was refused: what the printer has not taken of it yet never reaches it.
  void live_job_dropped();
  // A job was put in the spool.
  void job_kept();

 private:
  enum class Wire { Closed, Connecting, Open, Finishing };
  struct Job {
    std::uint64_t number = 0;
    int fd = -1;
    std::uint64_t size = 0;
    bool whole = false;
    std::optional<LiveTill> till;
  };

  void deliver();
  void connect();
  void feed();
  void read_answers();
  void finish();
  void look();
  void delivered();
  void failed();
  void close_wire(bool reset);
  void drop_job();
  void set_state(PrinterState state);
  void retry_later();
  void publish();

  std::optional<boost::asio::ip::tcp::endpoint> printer_;
  JobSpool spool_;
  LineLimits limits_;
  std::chrono::milliseconds look_every_;
  TapStatus& status_;
  PrinterState state_ = PrinterState::Reachable;
  std::optional<Job> job_;
  Wire wire_ = Wire::Closed;
  std::uint64_t connection_ = 0;  // handlers of a connection given up find it changed
  std::uint64_t sent_ = 0;        // handed to the socket, on this connection
  std::uint64_t taken_ = 0;       // acknowledged by the printer, when last looked
  std::chrono::steady_clock::time_point moved_at_;
  std::chrono::steady_clock::time_point finishing_since_;
  bool writing_ = false;
  bool retry_pending_ = false;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer watch_;
  boost::asio::steady_timer retry_timer_;
  std::vector<char> chunk_;
  std::array<char, 4096> answers_{};
};

}  // namespace queue_service
