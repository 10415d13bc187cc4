#include "printer/till_session.h"

#include "log_line.h"
#include "printer/printer_connection.h"

#include <boost/asio/write.hpp>

namespace queue_service {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

// Answers a till does not read are dropped beyond this, rather than piling up.
constexpr std::size_t kMaxUnreadAnswers = std::size_t{64} * 1024;

}  // namespace

TillSession::TillSession(tcp::socket till, PrinterLine& line, const TicketSink& tickets,
                         std::chrono::milliseconds idle_limit, std::shared_ptr<void> place)
    : till_(std::move(till)),
      line_(line),
      tickets_(tickets),
      idle_limit_(idle_limit),
      place_(std::move(place)),
      idle_(till_.get_executor()),
      printer_timer_(till_.get_executor()) {
  error_code ec;
  const auto remote = till_.remote_endpoint(ec);
  name_ = ec ? std::string("a till") : remote.address().to_string();
  till_.set_option(tcp::no_delay(true), ec);
}

void TillSession::start() { read(); }

void TillSession::arm_idle() {
  idle_.expires_after(idle_limit_);
  idle_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->end_job();
  });
}

// The idle clock runs only while waiting for the till, not while the printer takes its time.
void TillSession::read() {
  arm_idle();
  till_.async_read_some(boost::asio::buffer(in_), [self = shared_from_this()](error_code ec, std::size_t length) {
    if (self->ended_) return;
    self->idle_.cancel();
    if (ec) return self->end_job();
    self->take(length);
  });
}

void TillSession::take(std::size_t length) {
  const std::string_view bytes(in_.data(), length);
  // Without a printer there is nothing to keep the job for.
  if (line_.configured()) {
    if (!drafted_) draft_ = line_.spool().begin();
    drafted_ = true;
    line_.spool().append(draft_, bytes);
  }
  EscPosReader::Output out = reader_.feed(bytes);
  for (std::string& ticket : out.tickets) tickets_(std::move(ticket), name_);

  if (mode_ == Mode::Undecided) {
    if (line_.free()) return connect(bytes, std::move(out.status_answers));
    mode_ = Mode::Local;
  }
  if (mode_ == Mode::Live) {
    boost::asio::async_write(*printer_, boost::asio::buffer(bytes),
                             [self = shared_from_this(), answers = std::move(out.status_answers)](
                                 error_code ec, std::size_t) mutable {
                               if (ec) {
                                 self->printer_lost();
                                 self->send_to_till(std::move(answers));
                               }
                               self->read();
                             });
    return;
  }
  if (line_.configured() && (!draft_.whole() || line_.spool().jobs() >= JobSpool::kMaxJobs)) {
    log_line("printer: a job from " + name_ + " is refused: the spool is full (" +
             std::to_string(line_.spool().jobs()) + " jobs, " + std::to_string(line_.spool().bytes()) +
             " bytes) and the kitchen printer cannot take it");
    return close_till(true);
  }
  send_to_till(std::move(out.status_answers));
  read();
}

void TillSession::connect(std::string_view first_bytes, std::string answers) {
  mode_ = Mode::Connecting;
  line_.take();
  pending_.assign(first_bytes);
  printer_.emplace(till_.get_executor());
  connect_to_printer(*printer_, printer_timer_, line_.printer(),
                     [self = shared_from_this(), answers = std::move(answers)](bool connected) mutable {
                       if (!connected) {
                         self->mode_ = Mode::Live;  // so that it is lost like any other
                         self->printer_lost();
                         self->send_to_till(std::move(answers));
                         return self->read();
                       }
                       error_code ignored;
                       self->printer_->set_option(tcp::no_delay(true), ignored);
                       self->mode_ = Mode::Live;
                       self->relay_answers();
                       boost::asio::async_write(
                           *self->printer_, boost::asio::buffer(self->pending_),
                           [self, answers = std::move(answers)](error_code ec, std::size_t) mutable {
                             self->pending_.clear();
                             if (ec) {
                               self->printer_lost();
                               self->send_to_till(std::move(answers));
                             }
                             self->read();
                           });
                     });
}

void TillSession::relay_answers() {
  printer_->async_read_some(boost::asio::buffer(answers_in_),
                            [self = shared_from_this()](error_code ec, std::size_t length) {
                              if (self->mode_ != Mode::Live) return;
                              if (!ec) {
                                self->send_to_till(std::string(self->answers_in_.data(), length));
                                return self->relay_answers();
                              }
                              if (!self->ended_) return self->printer_lost();
                              // After the job: a printer that hangs up, or is hung up on after
                              // the grace period, has taken it all.
                              const bool taken = ec == boost::asio::error::eof ||
                                                 ec == boost::asio::error::operation_aborted;
                              self->printer_timer_.cancel();
                              if (!taken) {
                                self->printer_lost();
                                return self->keep_job();
                              }
                              self->mode_ = Mode::Local;
                              self->line_.release(true);
                              self->draft_ = JobSpool::Draft();
                              self->close_till(false);
                            });
}

// From here the tap stands in for the printer; the job waits in the spool for it.
void TillSession::printer_lost() {
  if (mode_ != Mode::Live) return;
  mode_ = Mode::Local;
  error_code ignored;
  printer_->close(ignored);
  line_.release(false);
}

void TillSession::send_to_till(std::string bytes) {
  if (bytes.empty() || closing_) return;
  std::size_t queued = 0;
  for (const auto& answer : to_till_) queued += answer.size();
  if (queued + bytes.size() > kMaxUnreadAnswers) return;
  to_till_.push_back(std::move(bytes));
  if (!writing_) write_to_till();
}

void TillSession::write_to_till() {
  writing_ = true;
  boost::asio::async_write(till_, boost::asio::buffer(to_till_.front()),
                           [self = shared_from_this()](error_code ec, std::size_t) {
                             self->to_till_.pop_front();
                             if (ec) self->to_till_.clear();
                             if (!self->to_till_.empty()) return self->write_to_till();
                             self->writing_ = false;
                             if (self->closing_) self->close_till(false);
                           });
}

void TillSession::end_job() {
  if (ended_) return;
  ended_ = true;
  idle_.cancel();
  if (std::string rest = reader_.finish(); !rest.empty()) tickets_(std::move(rest), name_);
  if (mode_ == Mode::Live) return end_live_job();
  keep_job();
}

void TillSession::end_live_job() {
  error_code ignored;
  printer_->shutdown(tcp::socket::shutdown_send, ignored);
  printer_timer_.expires_after(kPrinterHangUpGrace);
  printer_timer_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec && self->mode_ == Mode::Live) self->printer_->close();
  });
  // relay_answers() sees the printer hang up, and finishes the job.
}

void TillSession::keep_job() {
  if (line_.configured() && draft_.bytes() > 0) {
    if (const auto refusal = line_.spool().keep(std::move(draft_))) {
      log_line("printer: a job from " + name_ + " is refused: " + *refusal);
      return close_till(true);
    }
    line_.job_kept();
  }
  close_till(false);
}

// Closed only once the answers are out; a reset tells the till its job was not taken.
void TillSession::close_till(bool reset) {
  closing_ = true;
  error_code ignored;
  if (reset) {
    till_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    till_.close(ignored);
    return;
  }
  if (writing_) return;
  till_.shutdown(tcp::socket::shutdown_both, ignored);
  till_.close(ignored);
}

}  // namespace queue_service
