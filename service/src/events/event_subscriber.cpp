#include "events/event_subscriber.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace queue_service {
namespace {

namespace net = boost::asio;

constexpr std::string_view kResponseHeader =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";

// A reader that takes nothing at all for this long is gone, whatever its window says.
constexpr auto kWriteDeadline = std::chrono::seconds(30);

}  // namespace

EventSubscriber::EventSubscriber(net::ip::tcp::socket socket, ConnectionPlace place,
                                 bool follows_settings, std::size_t max_pending_bytes, RefusalLog& refusals,
                                 std::function<void(const EventSubscriber*)> on_closed)
    : socket_(std::move(socket)),
      place_(std::move(place)),
      board_(place_.board()),
      follows_settings_(follows_settings),
      write_deadline_(socket_.get_executor()),
      max_pending_bytes_(max_pending_bytes),
      refusals_(refusals),
      on_closed_(std::move(on_closed)) {}

void EventSubscriber::start(Event first) {
  net::post(socket_.get_executor(), [self = shared_from_this(), first = std::move(first)] {
    self->enqueue(std::make_shared<const std::string>(kResponseHeader));
    self->enqueue(first);
    self->watch_for_hang_up();
  });
}

void EventSubscriber::send(Event event) {
  net::post(socket_.get_executor(),
            [self = shared_from_this(), event = std::move(event)] { self->enqueue(event); });
}

// Keep-alives fit in the socket's buffer however long nobody takes them in, so only the
// kernel's counts tell a closed window or a vanished peer.
void EventSubscriber::keep_alive(Event comment) {
  net::post(socket_.get_executor(), [self = shared_from_this(), comment = std::move(comment)] {
    if (self->closed_) return;
    const auto now = send_progress(self->socket_.native_handle());
    if (now && self->last_look_ && stalled(*self->last_look_, *now))
      return self->close("dropped an event-stream subscriber that stopped reading");
    self->last_look_ = now;
    self->enqueue(comment);
  });
}

void EventSubscriber::enqueue(Event event) {
  if (closed_) return;
  if (pending_bytes_ + event->size() > max_pending_bytes_)
    return close("dropped an event-stream subscriber that does not keep up");
  pending_bytes_ += event->size();
  pending_.push_back(std::move(event));
  if (!writing_) write_next();
}

void EventSubscriber::write_next() {
  if (pending_.empty() || closed_) return;
  writing_ = true;
  write_deadline_.expires_after(kWriteDeadline);
  write_deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    // A wait that ended just as its write did may still come in; only a live deadline counts.
    if (!ec && self->writing_ &&
        self->write_deadline_.expiry() <= boost::asio::steady_timer::clock_type::now())
      self->close("dropped an event-stream subscriber that stopped reading");
  });
  // The write holds its event: close() may empty the queue before the write has ended.
  const Event& event = pending_.front();
  net::async_write(socket_, net::buffer(*event),
                   [self = shared_from_this(), event](boost::system::error_code ec, std::size_t) {
                     self->writing_ = false;
                     self->write_deadline_.cancel();
                     if (ec || self->closed_) return self->close(nullptr);
                     self->pending_bytes_ -= self->pending_.front()->size();
                     self->pending_.pop_front();
                     self->write_next();
                   });
}

// Subscribers send nothing; a read that ends means the peer hung up, and frees its place.
void EventSubscriber::watch_for_hang_up() {
  socket_.async_read_some(net::buffer(discard_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            if (ec) return self->close(nullptr);
                            self->watch_for_hang_up();
                          });
}

void EventSubscriber::close(const char* reason) {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  if (reason) {
    refusals_.note(RefusalLog::Kind::subscriber_dropped, reason);
    // A reset: what is still queued would never be read, and would hold kernel memory.
    socket_.set_option(net::socket_base::linger(true, 0), ignored);
  }
  socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  write_deadline_.cancel();
  pending_.clear();
  on_closed_(this);
}

}  // namespace queue_service
