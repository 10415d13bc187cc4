/*
 * Hands out a limited number of connection places and takes them back. admit() enters a connection
 * and returns a ConnectionPlace, whose idle() moves it in and out of the idle lists and whose
 * destructor releases it. The entries, the counts and the idle lists must agree, so they change
 * together under one mutex, which make_room() and forget() expect to be held already.
 */
#include "http/connection_budget.h"

namespace queue_service {

namespace ip = boost::asio::ip;

bool is_board_address(const ip::address& peer) {
  const auto loopback = ip::address_v4::loopback();
  if (peer.is_v4()) return peer.to_v4() == loopback;
  const ip::address_v6 v6 = peer.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6) == loopback;
  return v6.is_loopback();
}

BudgetLimits BudgetLimits::for_total(std::size_t total) {
  // A total of 100 reserves 25 for the board and leaves 75 to the others; the division rounds
  // down.
  return {.total = total, .board_reserve = total / 4, .per_address = 32};
}

std::size_t ConnectionBudget::open() {
  std::lock_guard lock(mutex_);
  return places_.size();
}

std::variant<ConnectionPlace, ConnectionBudget::Refusal> ConnectionBudget::admit(
    const ip::address& peer, std::function<void()> close) {
  const bool board = is_board_address(peer);
  std::optional<std::function<void()>> close_for_room;
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    // Checked before any room is made, so an address at its cap is refused and cannot push out
    // somebody else's connection.
    if (!board) {
      const auto held = per_address_.find(peer);
      if (held != per_address_.end() && held->second >= limits_.per_address)
        return Refusal::address_full;
    }
    // With a total of 100 and a reserve of 25, others are full at 75, while the board is held back
    // only by the total.
    const bool others_full = !board && others_ + limits_.board_reserve >= limits_.total;
    if (others_full || places_.size() >= limits_.total) {
      // Within their share, others make room only among themselves.
      close_for_room = make_room(/*board_too=*/!others_full);
      if (!close_for_room) return Refusal::service_full;
    }
    id = next_id_++;
    places_.emplace(id, Entry{.peer = peer, .board = board, .close = std::move(close)});
    if (!board) {
      ++others_;
      ++per_address_[peer];
    }
  }
  // Run without the lock, because a close that gives up or updates its own place would lock the
  // same mutex again and deadlock. The first test asks whether room was made, the second whether
  // there is a function to call.
  if (close_for_room && *close_for_room) (*close_for_room)();
  // shared_from_this() requires the budget to be owned by a shared_ptr; each place then keeps it
  // alive until released.
  return ConnectionPlace(shared_from_this(), id, board);
}

// Each list is in order of idling, so comparing the two fronts finds the connection idle longest.
std::optional<std::function<void()>> ConnectionBudget::make_room(bool board_too) {
  std::list<Id>* oldest = &idle_[0];
  std::list<Id>& board = idle_[1];
  if (board_too && !board.empty() &&
      (oldest->empty() ||
       places_.at(board.front()).idle_since < places_.at(oldest->front()).idle_since))
    oldest = &board;
  if (oldest->empty()) return std::nullopt;
  const auto victim = places_.find(oldest->front());
  // Taken out first, since forget() erases the entry that holds it.
  auto close = std::move(victim->second.close);
  forget(victim);
  return close;
}

bool ConnectionBudget::set_idle(Id id, bool idle) {
  std::lock_guard lock(mutex_);
  const auto place = places_.find(id);
  // The place went to a newcomer. Ids are not reused, so an old one cannot touch another
  // connection's entry.
  if (place == places_.end()) return false;
  Entry& entry = place->second;
  if (idle && entry.idle_since == 0) {
    // Counted up before use, so it is never 0, the mark of a busy connection. Reporting idle twice
    // keeps the earlier turn.
    entry.idle_since = ++idle_clock_;
    entry.idle_at = idle_[entry.board].insert(idle_[entry.board].end(), id);
  } else if (!idle && entry.idle_since != 0) {
    idle_[entry.board].erase(entry.idle_at);
    entry.idle_since = 0;
  }
  return true;
}

void ConnectionBudget::release(Id id) {
  std::lock_guard lock(mutex_);
  const auto place = places_.find(id);
  // Finds nothing if the place was already taken to make room, so the counts do not fall twice.
  if (place != places_.end()) forget(place);
}

void ConnectionBudget::forget(std::unordered_map<Id, Entry>::iterator place) {
  const Entry& entry = place->second;
  if (entry.idle_since != 0) idle_[entry.board].erase(entry.idle_at);
  if (!entry.board) {
    --others_;
    const auto held = per_address_.find(entry.peer);
    // Dropping addresses at zero keeps the map from growing with every address ever seen.
    if (--held->second == 0) per_address_.erase(held);
  }
  // Comes last: `entry` refers into the element erased here.
  places_.erase(place);
}

// The move empties the other's budget_, so its destructor releases nothing and the place is given
// back once.
ConnectionPlace::ConnectionPlace(ConnectionPlace&& other) noexcept
    : budget_(std::move(other.budget_)), id_(other.id_), board_(other.board_) {}

ConnectionPlace& ConnectionPlace::operator=(ConnectionPlace&& other) noexcept {
  if (this != &other) {
    // The place held so far is given back before the new one overwrites its id.
    if (budget_) budget_->release(id_);
    budget_ = std::move(other.budget_);
    id_ = other.id_;
    board_ = other.board_;
  }
  return *this;
}

ConnectionPlace::~ConnectionPlace() {
  if (budget_) budget_->release(id_);
}

bool ConnectionPlace::idle(bool waiting) { return budget_ && budget_->set_idle(id_, waiting); }

}  // namespace queue_service
