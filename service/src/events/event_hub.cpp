/*
 * Fans the queue's state out to open event streams. A store change arrives in publish, which
 * builds the event once and hands the same string to each subscriber; the subscriber posts it to
 * its own executor, so no socket is written under the lock here. mutex_ guards the subscriber list
 * and the latest events. The store's lock is taken before mutex_, so code holding mutex_ must not
 * call the store. A timer sends keep-alives and has the store expire ready orders.
 */
#include "events/event_hub.h"

#include "events/event_subscriber.h"
#include "http/queue_api.h"

#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>

#include <algorithm>

namespace queue_service {
namespace {

namespace net = boost::asio;

// Keeps what the kernel holds for one slow reader near the hub's own bound.
constexpr int kSocketSendBuffer = 64 * 1024;

// The blank line at the end closes a server-sent event. The document must hold no line break,
// which would cut the data line short.
std::shared_ptr<const std::string> event_of(const QueueSnapshot& queue, const std::string& settings,
                                            const std::string& setup = {}) {
  std::string document = queue_document(queue);
  add_member(document, "settings", settings);
  add_member(document, "setup", setup);
  return std::make_shared<const std::string>("data: " + document + "\n\n");
}

}  // namespace

// latest_ is built from latest_queue_ and settings_, so those must stay declared before it in the
// class.
EventHub::EventHub(const net::any_io_executor& io, net::any_io_executor store_work,
                   QueueStore& store, RefusalLog& refusals, std::chrono::milliseconds keep_alive)
    : store_work_(std::move(store_work)), store_(store), refusals_(refusals),
      keep_alive_(keep_alive), heartbeat_(io), latest_queue_(store.snapshot()),
      latest_(event_of(latest_queue_, settings_)), latest_for_board_(latest_) {
  store_.on_change([this](const QueueSnapshot& queue) { publish(queue); });
  schedule_heartbeat();
}

EventHub::~EventHub() { store_.on_change(nullptr); }

bool EventHub::subscribe(net::ip::tcp::socket& socket, ConnectionPlace& place,
                         bool follows_settings) {
  std::lock_guard lock(mutex_);
  const auto others = static_cast<std::size_t>(std::count_if(
      subscribers_.begin(), subscribers_.end(), [](const auto& s) { return !s->board(); }));
  // With 64 places and 16 reserved, the 49th stream from other addresses is refused, while the
  // board's may still fill all 64.
  if (subscribers_.size() >= kMaxSubscribers ||
      (!place.board() && others >= kMaxSubscribers - kBoardReserve))
    return false;
  boost::system::error_code ignored;
  socket.set_option(net::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
  auto subscriber = std::make_shared<EventSubscriber>(
      std::move(socket), std::move(place), follows_settings, kMaxPendingBytes, refusals_,
      [this](const EventSubscriber* s) { forget(s); });
  // Joining the list and taking the latest event under one lock leaves no gap: a change is either
  // in that first event or sent after it.
  subscribers_.push_back(subscriber);
  subscriber->start(subscriber->board() ? latest_for_board_ : latest_);
  return true;
}

bool EventHub::settings_followed() {
  std::lock_guard lock(mutex_);
  return std::any_of(subscribers_.begin(), subscribers_.end(),
                     [](const auto& s) { return s->follows_settings(); });
}

void EventHub::forget(const EventSubscriber* subscriber) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscribers_, [subscriber](const auto& s) { return s.get() == subscriber; });
}

// Runs under the store's lock, so events leave in commit order; sending only queues them.
void EventHub::publish(const QueueSnapshot& queue) {
  std::lock_guard lock(mutex_);
  latest_queue_ = queue;
  send_latest();
}

void EventHub::set_settings(std::string document) {
  std::lock_guard lock(mutex_);
  settings_ = std::move(document);
  send_latest();
}

void EventHub::set_setup(std::string member) {
  std::lock_guard lock(mutex_);
  setup_ = std::move(member);
}

// Under the lock. The setup card's code is for the board's eyes only.
void EventHub::send_latest() {
  latest_ = event_of(latest_queue_, settings_);
  // Without a setup member both kinds of subscriber share one string; otherwise the code goes into
  // the board's copy alone.
  latest_for_board_ = setup_.empty() ? latest_ : event_of(latest_queue_, settings_, setup_);
  for (const auto& subscriber : subscribers_)
    subscriber->send(subscriber->board() ? latest_for_board_ : latest_);
}

void EventHub::schedule_heartbeat() {
  // Also the pace at which listeners learn of ready orders that expired.
  heartbeat_.expires_after(keep_alive_);
  heartbeat_.async_wait([this](boost::system::error_code ec) {
    // A cancelled wait ends the chain here, without arming the timer again.
    if (ec) return;
    {
      static const auto comment = std::make_shared<const std::string>(": keep-alive\n\n");
      std::lock_guard lock(mutex_);
      for (const auto& subscriber : subscribers_) subscriber->keep_alive(comment);
    }
    // Posted after the lock is released, because an expiry changes the queue and comes back
    // through publish, which takes mutex_.
    net::post(store_work_, [this] {
      try {
        store_.expire_ready();
      } catch (const std::exception&) {
        // The next change or read reports what is wrong with the store.
      }
    });
    schedule_heartbeat();
  });
}

}  // namespace queue_service
