#include "printer/printer_line.h"

#include "log_line.h"
#include "printer/printer_connection.h"

#include <boost/asio/write.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace queue_service {
namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

}  // namespace

PrinterLine::PrinterLine(boost::asio::io_context& io,
                         std::optional<boost::asio::ip::tcp::endpoint> printer,
                         std::filesystem::path spool_directory, std::chrono::milliseconds retry,
                         TapStatus& status)
    : printer_(std::move(printer)),
      spool_(std::move(spool_directory)),
      retry_(retry),
      status_(status),
      socket_(io),
      timer_(io),
      retry_timer_(io),
      chunk_(kChunk) {
  publish();
  deliver();
}

bool PrinterLine::free() const { return configured() && !busy_ && !down_ && spool_.jobs() == 0; }

void PrinterLine::take() { busy_ = true; }

void PrinterLine::release(bool printer_answered) {
  busy_ = false;
  if (!printer_answered) return mark_down();
  down_ = false;
  publish();
  deliver();
}

void PrinterLine::mark_down() {
  if (!down_) log_line("printer: the kitchen printer at " + printer_->address().to_string() + ":" +
                       std::to_string(printer_->port()) + " cannot be reached; jobs wait in the spool");
  down_ = true;
  publish();
  retry_later();
}

void PrinterLine::job_kept() {
  publish();
  deliver();
}

void PrinterLine::publish() { status_.set_spool(spool_.jobs(), !down_); }

void PrinterLine::deliver() {
  if (busy_ || retry_pending_ || !configured() || spool_.jobs() == 0) return;
  busy_ = true;
  socket_ = boost::asio::ip::tcp::socket(socket_.get_executor());
  connect_to_printer(socket_, timer_, *printer_, [this](bool connected) {
    if (!connected) return delivery_failed();
    const auto job = spool_.oldest();
    job_fd_ = ::open(job->c_str(), O_RDONLY | O_CLOEXEC);
    if (job_fd_ < 0) {
      log_line("printer: spooled job " + job->filename().string() + " is gone; skipped");
      spool_.remove_oldest();
      socket_.close();
      busy_ = false;
      publish();
      return deliver();
    }
    send_chunk();
  });
}

void PrinterLine::send_chunk() {
  ssize_t length = 0;
  do length = ::read(job_fd_, chunk_.data(), chunk_.size());
  while (length < 0 && errno == EINTR);
  if (length <= 0) {
    ::close(job_fd_);
    job_fd_ = -1;
    if (length < 0) return delivery_failed();
    return hang_up();
  }
  boost::asio::async_write(socket_, boost::asio::buffer(chunk_.data(), static_cast<std::size_t>(length)),
                           [this](boost::system::error_code ec, std::size_t) {
                             if (ec) return delivery_failed();
                             send_chunk();
                           });
}

// Reads until the printer hangs up, so that closing never discards what it has yet to take.
void PrinterLine::hang_up() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  timer_.expires_after(kPrinterHangUpGrace);
  timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) socket_.close();
  });
  drain();
}

void PrinterLine::drain() {
  socket_.async_read_some(boost::asio::buffer(answers_), [this](boost::system::error_code ec, std::size_t) {
    if (!ec) return drain();
    timer_.cancel();
    // A printer that stays connected has still taken the job.
    if (ec == boost::asio::error::eof || ec == boost::asio::error::operation_aborted) return delivered();
    delivery_failed();
  });
}

void PrinterLine::delivered() {
  socket_.close();
  spool_.remove_oldest();
  busy_ = false;
  if (down_) log_line("printer: the kitchen printer is back; " + std::to_string(spool_.jobs()) +
                      " more jobs wait in the spool");
  down_ = false;
  publish();
  deliver();
}

void PrinterLine::delivery_failed() {
  if (job_fd_ >= 0) ::close(job_fd_);
  job_fd_ = -1;
  socket_.close();
  timer_.cancel();
  busy_ = false;
  mark_down();
}

void PrinterLine::retry_later() {
  if (retry_pending_) return;
  retry_pending_ = true;
  retry_timer_.expires_after(retry_);
  retry_timer_.async_wait([this](boost::system::error_code ec) {
    retry_pending_ = false;
    if (ec) return;
    if (spool_.jobs() == 0) down_ = false;  // the next till's job finds out
    publish();
    deliver();
  });
}

}  // namespace queue_service
