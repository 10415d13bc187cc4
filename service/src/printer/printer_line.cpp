#include "printer/printer_line.h"

#include "log_line.h"
#include "printer/duration_text.h"
#include "printer/printer_connection.h"

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace queue_service {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;
using std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{64} * 1024;
// The printer's progress is looked at this often while a job is on the line.
constexpr std::chrono::milliseconds kLongestLook{1'000};

// Bytes handed to the socket that the printer has not acknowledged yet.
std::uint64_t unacknowledged(tcp::socket& socket) {
  int bytes = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace

PrinterLine::PrinterLine(boost::asio::io_context& io, std::optional<tcp::endpoint> printer,
                         std::filesystem::path spool_directory, LineLimits limits, TapStatus& status)
    : printer_(std::move(printer)),
      spool_(std::move(spool_directory)),
      limits_(limits),
      look_every_(std::min(kLongestLook, limits.stuck / 4)),
      status_(status),
      socket_(io),
      timer_(io),
      watch_(io),
      retry_timer_(io),
      chunk_(kChunk) {
  publish();
  deliver();
}

PrinterLine::~PrinterLine() {
  if (job_ && job_->fd >= 0) ::close(job_->fd);
}

bool PrinterLine::free() const {
  return configured() && !job_ && !retry_pending_ && state_ == PrinterState::Reachable && spool_.jobs() == 0;
}

bool PrinterLine::go_live(const JobSpool::Draft& draft, LiveTill till) {
  if (job_ || draft.path().empty()) return false;
  const int fd = ::open(draft.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  job_ = Job{.number = draft.number(), .fd = fd, .size = draft.bytes(), .whole = false, .till = std::move(till)};
  connect();
  return true;
}

void PrinterLine::grew(std::uint64_t bytes) {
  if (!job_ || job_->whole) return;
  job_->size = bytes;
  feed();
}

void PrinterLine::live_job_kept() {
  if (!job_ || job_->whole) return;
  job_->whole = true;
  publish();
  if (wire_ == Wire::Closed) return deliver();
  feed();
}

void PrinterLine::live_job_dropped() {
  if (!job_ || job_->whole) return;
  close_wire(true);
  drop_job();
  // After the handlers of the connection given up, which must not meet the next one's.
  boost::asio::post(socket_.get_executor(), [this] { deliver(); });
}

void PrinterLine::job_kept() {
  publish();
  deliver();
}

void PrinterLine::deliver() {
  if (!configured() || wire_ != Wire::Closed || retry_pending_) return;
  if (!job_) {
    const auto number = spool_.oldest();
    if (!number) return;
    const auto path = spool_.path_of(*number);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0) {
      if (fd >= 0) ::close(fd);
      log_line("printer: spooled job " + path.filename().string() + " is gone; skipped");
      spool_.remove(*number);
      publish();
      return deliver();
    }
    job_ = Job{.number = *number,
               .fd = fd,
               .size = static_cast<std::uint64_t>(file.st_size),
               .whole = true,
               .till = std::nullopt};
  }
  // A live job whose printer was lost waits for its till, and keeps its place.
  if (job_->whole) connect();
}

void PrinterLine::connect() {
  wire_ = Wire::Connecting;
  const std::uint64_t id = ++connection_;
  sent_ = 0;
  writing_ = false;
  socket_ = tcp::socket(socket_.get_executor());
  connect_to_printer(socket_, timer_, *printer_, [this, id](bool connected) {
    if (id != connection_) return;
    if (!connected) return failed();
    wire_ = Wire::Open;
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    taken_ = 0;
    moved_at_ = steady_clock::now();
    look();
    read_answers();
    feed();
  });
}

void PrinterLine::feed() {
  if (wire_ != Wire::Open || writing_) return;
  if (sent_ == job_->size) {
    if (job_->whole) finish();
    return;
  }
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), job_->size - sent_));
  ssize_t length = 0;
  do length = ::pread(job_->fd, chunk_.data(), wanted, static_cast<off_t>(sent_));
  while (length < 0 && errno == EINTR);
  if (length <= 0) return failed();
  writing_ = true;
  // One write at a time, so that sent_ counts what the socket holds, for look().
  socket_.async_write_some(boost::asio::buffer(chunk_.data(), static_cast<std::size_t>(length)),
                           [this, id = connection_](error_code ec, std::size_t written) {
                             if (id != connection_) return;
                             writing_ = false;
                             if (ec) return failed();
                             sent_ += written;
                             feed();
                           });
}

void PrinterLine::read_answers() {
  const auto answered = [this, id = connection_](error_code ec, std::size_t length) {
    if (id != connection_) return;
    if (!ec) {
      if (job_->till) job_->till->answers(std::string(answers_.data(), length));
      return read_answers();
    }
    // A printer that hangs up after the end of the job has read all of it; before, it has not.
    if (wire_ == Wire::Finishing && ec == boost::asio::error::eof) return delivered();
    failed();
  };
  socket_.async_read_some(boost::asio::buffer(answers_), answered);
}

void PrinterLine::finish() {
  wire_ = Wire::Finishing;
  finishing_since_ = steady_clock::now();
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

// Bytes move while the printer acknowledges them; none waiting is no fault of the printer.
void PrinterLine::look() {
  watch_.expires_after(look_every_);
  watch_.async_wait([this, id = connection_](error_code ec) {
    if (ec || id != connection_) return;
    const auto now = steady_clock::now();
    const std::uint64_t waiting = unacknowledged(socket_);
    const std::uint64_t taken = sent_ - std::min(sent_, waiting);
    if (taken != taken_ || (waiting == 0 && sent_ == job_->size)) {
      taken_ = taken;
      moved_at_ = now;
      if (state_ == PrinterState::Stuck) set_state(PrinterState::Reachable);
    } else if (now - moved_at_ >= limits_.stuck && state_ != PrinterState::Stuck) {
      set_state(PrinterState::Stuck);
      if (job_->till) job_->till->printer_silent();
    }
    // A printer that stays connected after the job has still taken it, once it has
    // acknowledged every byte.
    if (wire_ == Wire::Finishing && waiting == 0 && now - finishing_since_ >= kPrinterHangUpGrace)
      return delivered();
    look();
  });
}

void PrinterLine::delivered() {
  close_wire(false);
  spool_.remove(job_->number);
  drop_job();
  set_state(PrinterState::Reachable);
  deliver();
}

void PrinterLine::failed() {
  close_wire(true);
  if (job_->till) job_->till->printer_silent();
  // A whole job goes back to the spool's order; a live one keeps the line until its till ends.
  if (job_->whole) drop_job();
  set_state(PrinterState::Unreachable);
  retry_later();
}

// A reset rather than a close: the kernel would go on sending what the printer had not taken.
void PrinterLine::close_wire(bool reset) {
  ++connection_;
  wire_ = Wire::Closed;
  writing_ = false;
  watch_.cancel();
  error_code ignored;
  if (reset) socket_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
}

void PrinterLine::drop_job() {
  if (job_->fd >= 0) ::close(job_->fd);
  job_.reset();
}

void PrinterLine::set_state(PrinterState state) {
  const std::string printer =
      "the kitchen printer at " + printer_->address().to_string() + ":" + std::to_string(printer_->port());
  if (state != state_) {
    if (state == PrinterState::Unreachable)
      log_line("printer: " + printer + " cannot be reached; jobs wait in the spool");
    else if (state == PrinterState::Stuck)
      log_line("printer: " + printer + " has taken no byte for " + duration_text(limits_.stuck) +
               " (out of paper, jammed or its cover open?); jobs wait in the spool");
    else
      log_line("printer: " + printer + " is back; " + std::to_string(spool_.jobs()) +
               " more jobs wait in the spool");
  }
  state_ = state;
  publish();
}

void PrinterLine::publish() { status_.set_spool(spool_.jobs(), state_); }

void PrinterLine::retry_later() {
  if (retry_pending_) return;
  retry_pending_ = true;
  retry_timer_.expires_after(limits_.retry);
  retry_timer_.async_wait([this](error_code ec) {
    retry_pending_ = false;
    if (ec) return;
    // Nothing to try it with: the next till's job finds out.
    if (!job_ && spool_.jobs() == 0) state_ = PrinterState::Reachable;
    publish();
    deliver();
  });
}

}  // namespace queue_service
