#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

namespace queue_service {

// Whether a peer is the board on this machine: exactly 127.0.0.1 or ::1 (::ffff:127.0.0.1 on
// a dual-stack socket). The rest of 127.0.0.0/8 is as open to any program as a LAN address.
bool is_board_address(const boost::asio::ip::address& peer);

struct BudgetLimits {
  std::size_t total = 0;          // every open connection, event streams included
  std::size_t board_reserve = 0;  // of `total`, never taken by other addresses
  std::size_t per_address = 0;    // for each address but the board's

  // A quarter of `total` for the board, a few tens for each other address: a tablet's browser
  // opens six at most.
  static BudgetLimits for_total(std::size_t total);
};

class ConnectionPlace;

// The places for open connections. Other addresses share what the board's reserve leaves,
// each within its own cap. A newcomer that finds its share full takes the place of the
// connection that has waited longest for a request, which is closed; with none waiting, it
// is refused. Thread-safe.
class ConnectionBudget : public std::enable_shared_from_this<ConnectionBudget> {
 public:
  enum class Refusal { address_full, service_full };

  explicit ConnectionBudget(const BudgetLimits& limits) : limits_(limits) {}

  // `close` runs on this thread, after the budget's lock is released, when this connection
  // is closed to make room; its place has gone to the newcomer by then.
  std::variant<ConnectionPlace, Refusal> admit(const boost::asio::ip::address& peer,
                                               std::function<void()> close);

  const BudgetLimits& limits() const { return limits_; }
  std::size_t open();

 private:
  friend class ConnectionPlace;
  using Id = std::uint64_t;

  struct Entry {
    boost::asio::ip::address peer;
    bool board = false;
    std::function<void()> close;
    std::uint64_t idle_since = 0;  // 0: busy
    std::list<Id>::iterator idle_at{};
  };

  bool set_idle(Id id, bool idle);
  void release(Id id);
  void forget(std::unordered_map<Id, Entry>::iterator place);
  // Releases the connection idle longest and returns its close; nothing when none is idle.
  std::optional<std::function<void()>> make_room(bool board_too);

  const BudgetLimits limits_;
  std::mutex mutex_;
  Id next_id_ = 1;
  std::uint64_t idle_clock_ = 0;
  std::unordered_map<Id, Entry> places_;
  std::map<boost::asio::ip::address, std::size_t> per_address_;  // other addresses only
  std::size_t others_ = 0;
  std::list<Id> idle_[2];  // [board]: oldest first
};

// One connection's place; given back when destroyed.
class ConnectionPlace {
 public:
  ConnectionPlace() = default;
  ConnectionPlace(ConnectionPlace&& other) noexcept;
  ConnectionPlace& operator=(ConnectionPlace&& other) noexcept;
  ~ConnectionPlace();

  // Waiting for a request, and so the first to go when room is needed. False once the place
  // has gone to a newcomer: the connection must then close.
  bool idle(bool waiting);
  bool board() const { return board_; }

 private:
  friend class ConnectionBudget;
  ConnectionPlace(std::shared_ptr<ConnectionBudget> budget, std::uint64_t id, bool board)
      : budget_(std::move(budget)), id_(id), board_(board) {}

  std::shared_ptr<ConnectionBudget> budget_;
  std::uint64_t id_ = 0;
  bool board_ = false;
};

}  // namespace queue_service
