#pragma once

#include "http/connection_budget.h"
#include "http/refusal_log.h"
#include "store/queue_store.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace queue_service {

class EventSubscriber;

// Streams the queue to its subscribers as server-sent events: the whole document at once,
// then again after every committed change, in commit order. Subscribers cost nothing while
// the queue stands still but one comment line per keep-alive period (15 s); one that cannot
// keep up, or takes in nothing for a period, is dropped instead of buffered without bound.
class EventHub {
 public:
  static constexpr std::size_t kMaxSubscribers = 64;
  // Of those, the places only the board's address may take, so that no other can shut its
  // live stream out.
  static constexpr std::size_t kBoardReserve = 16;
  // Several documents of a full queue; a board on this machine is never that far behind.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{128} * 1024;

  // Listens to `store` until destroyed. `store_work` runs the store's calls; `io` the timer.
  // `refusals` must outlive the hub and its subscribers.
  EventHub(const boost::asio::any_io_executor& io, boost::asio::any_io_executor store_work,
           QueueStore& store, RefusalLog& refusals,
           std::chrono::milliseconds keep_alive = std::chrono::seconds(15));
  ~EventHub();

  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Takes the socket and the connection's place, and answers the request the socket came
  // with, unless there is no place for it: then both stay with the caller and the answer is
  // false.
  // `follows_settings`: the board that applies the "settings" member asks.
  bool subscribe(boost::asio::ip::tcp::socket& socket, ConnectionPlace& place,
                 bool follows_settings);
  // Whether a board that follows the settings has its stream open, so that a change of them
  // reaches it at once.
  bool settings_followed();

  void forget(const EventSubscriber* subscriber);

  // Every event from now on carries `document` as its "settings" member, and one goes out at
  // once; a board that follows the staff page's settings learns of a change this way.
  void set_settings(std::string document);
  // From the next event on, those to the board's address carry `member` as their "setup"
  // member, or none when it is empty. The caller then gives the queue a new version, which
  // sends them.
  void set_setup(std::string member);

 private:
  void publish(const QueueSnapshot& queue);
  void send_latest();
  void schedule_heartbeat();

  boost::asio::any_io_executor store_work_;
  QueueStore& store_;
  RefusalLog& refusals_;
  std::chrono::milliseconds keep_alive_;
  boost::asio::steady_timer heartbeat_;
  std::mutex mutex_;
  QueueSnapshot latest_queue_;
  std::string settings_;  // empty until set: the events then carry no "settings"
  std::string setup_;     // empty while pairing is closed
  // The last events sent, for new subscribers: to other addresses and to the board's.
  std::shared_ptr<const std::string> latest_;
  std::shared_ptr<const std::string> latest_for_board_;
  std::vector<std::shared_ptr<EventSubscriber>> subscribers_;
};

}  // namespace queue_service
