#include "printer/till_session.h"

#include "log_line.h"
#include "printer/duration_text.h"
#include "printer/printer_connection.h"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace queue_service {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;
using std::chrono::steady_clock;

// Answers a till does not read are dropped beyond this, rather than piling up.
constexpr std::size_t kMaxUnreadAnswers = std::size_t{64} * 1024;
// A till that sent this shortly before its deadline (or in the last quarter of a shorter
// limit) is still sending, rather than done and waiting to hang up.
constexpr std::chrono::milliseconds kStillSending{2'000};

}  // namespace

TillSession::TillSession(tcp::socket till, PrinterLine& line, const TicketSink& tickets, TillLimits limits)
    : till_(std::move(till)),
      line_(line),
      tickets_(tickets),
      limits_(limits),
      idle_(till_.get_executor()),
      deadline_(till_.get_executor()) {
  error_code ec;
  const auto remote = till_.remote_endpoint(ec);
  name_ = ec ? std::string("a till") : remote.address().to_string();
  till_.set_option(tcp::no_delay(true), ec);
}

void TillSession::start() {
  arm_deadline();
  read();
}

void TillSession::let_go() {
  if (!ended_) refuse("");
}

void TillSession::arm_idle() {
  idle_.expires_after(limits_.idle);
  idle_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->end_job();
  });
}

void TillSession::arm_deadline() {
  deadline_.expires_after(limits_.job);
  deadline_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec || self->ended_) return;
    const auto quiet = steady_clock::now() - self->last_bytes_at_;
    if (quiet < std::min({self->limits_.idle, self->limits_.job / 4, kStillSending}))
      return self->refuse("it was still arriving " + duration_text(self->limits_.job) +
                          " after the till connected");
    self->end_job();
  });
}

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
  last_bytes_at_ = steady_clock::now();
  // Without a printer there is nothing to keep the job for.
  if (line_.configured()) {
    const bool first = !drafted_;
    if (first) draft_ = line_.spool().begin();
    drafted_ = true;
    line_.spool().append(draft_, bytes);
    if (first && line_.free()) go_live();
  }
  EscPosReader::Output out = reader_.feed(bytes);
  for (std::string& ticket : out.tickets) tickets_(std::move(ticket), name_);

  if (line_.configured() && (!draft_.whole() || line_.spool().jobs() >= JobSpool::kMaxJobs))
    return refuse("the spool is full (" + std::to_string(line_.spool().jobs()) + " jobs, " +
                  std::to_string(line_.spool().bytes()) + " bytes) and the kitchen printer cannot take it");
  if (live_) line_.grew(draft_.bytes());
  if (printer_answers_) {
    owed_ += out.status_answers;
  } else {
    send_to_till(std::move(out.status_answers));
  }
  read();
}

void TillSession::go_live() {
  const std::weak_ptr<TillSession> weak = weak_from_this();
  LiveTill till{.answers =
                    [weak](std::string bytes) {
                      const auto self = weak.lock();
                      if (!self || !self->printer_answers_) return;
                      self->owed_.erase(0, bytes.size());
                      self->send_to_till(std::move(bytes));
                      if (self->ended_ && self->owed_.empty()) self->close_till(false);
                    },
                // The requests the printer left unanswered get the tap's answers, lest the
                // till wait for them.
                .printer_silent =
                    [weak] {
                      const auto self = weak.lock();
                      if (!self || !self->printer_answers_) return;
                      self->printer_answers_ = false;
                      self->send_to_till(std::exchange(self->owed_, {}));
                      if (self->ended_) self->close_till(false);
                    }};
  live_ = line_.go_live(draft_, std::move(till));
  printer_answers_ = live_;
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
  deadline_.cancel();
  if (std::string rest = reader_.finish(); !rest.empty()) tickets_(std::move(rest), name_);
  if (line_.configured() && draft_.bytes() > 0) {
    if (const auto refusal = line_.spool().keep(std::move(draft_))) return refuse(*refusal);
    if (live_) {
      line_.live_job_kept();
    } else {
      line_.job_kept();
    }
  }
  // A till that asked for the printer's status last may wait for the answer before it hangs up.
  if (printer_answers_ && !owed_.empty()) {
    idle_.expires_after(kPrinterHangUpGrace);
    idle_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close_till(false);
    });
    return;
  }
  close_till(false);
}

// Nothing of the job reaches the printer that it has not taken yet; an empty reason is
// logged by whoever let the till go.
void TillSession::refuse(const std::string& why) {
  ended_ = true;
  deadline_.cancel();
  if (!why.empty()) log_line("printer: a job from " + name_ + " is refused: " + why);
  if (live_) line_.live_job_dropped();
  draft_ = JobSpool::Draft();
  close_till(true);
}

// Closed only once the answers are out, or the till has had its time to read them; a reset
// tells the till its job was not taken.
void TillSession::close_till(bool reset) {
  if (!till_.is_open()) return;
  closing_ = true;
  idle_.cancel();
  error_code ignored;
  if (reset) {
    till_.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    till_.close(ignored);
    return;
  }
  if (writing_) {
    idle_.expires_after(limits_.idle);
    idle_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close_till(true);
    });
    return;
  }
  till_.shutdown(tcp::socket::shutdown_both, ignored);
  till_.close(ignored);
}

}  // namespace queue_service
