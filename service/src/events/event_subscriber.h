#pragma once

#include "http/connection_budget.h"
#include "http/refusal_log.h"
#include "http/send_progress.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace queue_service {

// One open event stream. Everything runs on the socket's strand; send() may be called from
// any thread.
class EventSubscriber : public std::enable_shared_from_this<EventSubscriber> {
 public:
  using Event = std::shared_ptr<const std::string>;

  // Holds `place` while the stream is open. `on_closed` runs once, on the strand, when the
  // stream ends for any reason.
  EventSubscriber(boost::asio::ip::tcp::socket socket, ConnectionPlace place,
                  bool follows_settings, std::size_t max_pending_bytes, RefusalLog& refusals,
                  std::function<void(const EventSubscriber*)> on_closed);

  // Sends the response header and then `first`.
  void start(Event first);
  void send(Event event);
  // Sends `comment`, unless the subscriber took in nothing since the last keep-alive while
  // bytes waited for it: then it is dropped.
  void keep_alive(Event comment);

  bool board() const { return board_; }
  bool follows_settings() const { return follows_settings_; }

 private:
  void enqueue(Event event);
  void write_next();
  void watch_for_hang_up();
  void close(const char* reason);

  boost::asio::ip::tcp::socket socket_;
  ConnectionPlace place_;
  const bool board_;
  const bool follows_settings_;
  boost::asio::steady_timer write_deadline_;
  std::size_t max_pending_bytes_;
  RefusalLog& refusals_;
  std::function<void(const EventSubscriber*)> on_closed_;
  std::deque<Event> pending_;
  std::size_t pending_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  std::optional<SendProgress> last_look_;
  std::array<char, 256> discard_{};
};

}  // namespace queue_service
