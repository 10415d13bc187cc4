/*
 * Opens and closes the spell in which a device may pair, and keeps the setup card in step with it.
 * start and reopen lead to open, which puts a fresh code on show, reads the network state and
 * starts the watch. Each tick passes through store_work_ to look, which closes pairing, renews the
 * code or notes a changed network, then waits again. redeem judges a code, and an accepted one
 * closes pairing. Callers and the timer's work share the state, so it is read and changed under
 * mutex_.
 */
#include "access/pairing.h"

#include "access/terminal_codes.h"
#include "log_line.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace queue_service {
namespace {

constexpr std::size_t kCodeBytes = 16;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string url_host(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

}  // namespace

Pairing::Pairing(const boost::asio::any_io_executor& io, boost::asio::any_io_executor store_work,
                 QueueStore& store, EventHub& hub, DeviceRegistry& devices, PairingSettings settings)
    : store_work_(std::move(store_work)),
      store_(store),
      hub_(hub),
      devices_(devices),
      settings_(std::move(settings)),
      timer_(io) {}

// The timer's own end cancels its wait, whose handler then touches nothing.
Pairing::~Pairing() = default;

void Pairing::start() {
  if (!settings_.beyond_loopback || devices_.anyone_paired()) return;
  std::lock_guard lock(mutex_);
  // Without an end time this opening lasts until a code is accepted or look finds a paired device.
  open(now_ms(), std::nullopt);
}

std::optional<std::string> Pairing::setup_member() const {
  std::lock_guard lock(mutex_);
  return setup_locked();
}

// Expects mutex_ to be held: publish calls it from inside locked sections, where locking a
// std::mutex again would be undefined.
std::optional<std::string> Pairing::setup_locked() const {
  if (!open_ || !codes_.shown()) return std::nullopt;
  nlohmann::json setup{{"network", network_state_name(network_.state)}};
  // The code stands after '#', a part of the URL that browsers do not send with the request.
  if (network_.state == NetworkState::ready)
    setup["url"] = "http://" + url_host(network_.address) + ":" + std::to_string(settings_.port) +
                   "/#code=" + *codes_.shown();
  return setup.dump();
}

std::optional<std::int64_t> Pairing::open_until() const {
  std::lock_guard lock(mutex_);
  return open_ ? until_ms_ : std::nullopt;
}

CodeVerdict Pairing::redeem(std::string_view code) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_ms();
  // open_ is not asked here, so a terminal code is accepted while pairing is closed too; a code
  // from the board was already expired by hide. Reading the file again at each attempt picks up
  // codes printed since.
  auto terminal = read_terminal_codes(settings_.terminal_codes);
  for (const TerminalCode& c : terminal) codes_.add(c.code, c.expires_ms, c.used);
  const CodeVerdict verdict = codes_.redeem(code, now);
  if (verdict != CodeVerdict::accepted) return verdict;
  const Digest digest = sha256(code);
  const auto used = std::find_if(terminal.begin(), terminal.end(),
                                 [&](const TerminalCode& c) { return digests_match(c.code, digest); });
  if (used != terminal.end()) {
    used->used = true;
    try {
      write_terminal_codes(settings_.terminal_codes, terminal, now, std::nullopt);
    } catch (const FileReplacementError& e) {
      // Kept as used in memory all the same; only a restart could take it again.
      log_line(std::string("error: a used pairing code is not marked in its file: ") + e.what());
    }
  }
  close_at(now);
  return verdict;
}

std::optional<std::int64_t> Pairing::reopen() {
  if (!settings_.beyond_loopback) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_ms();
  const std::int64_t until = now + std::chrono::milliseconds(kReopenedFor).count();
  open(now, until);
  return until;
}

// Under the lock, as are the rest.
void Pairing::open(std::int64_t now_ms, std::optional<std::int64_t> until_ms) {
  // Opening while already open replaces the code and the end time but keeps the watch that is
  // running.
  const bool was_open = open_;
  open_ = true;
  until_ms_ = until_ms;
  codes_.show(random_url_text(kCodeBytes), now_ms);
  network_ = this_machine_network(settings_.advertise);
  publish();
  if (!was_open) watch();
}

void Pairing::close_at(std::int64_t now_ms) {
  // A terminal code accepted while closed gets here with nothing to close or publish.
  if (!open_) return;
  open_ = false;
  until_ms_.reset();
  codes_.hide(now_ms);
  timer_.cancel();
  publish();
}

void Pairing::watch() {
  timer_.expires_after(kWatchPeriod);
  timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) boost::asio::post(store_work_, [this] { look(); });
  });
}

void Pairing::look() {
  std::lock_guard lock(mutex_);
  // Pairing may have closed after the timer fired but before this ran; returning without watch
  // ends the chain.
  if (!open_) return;
  const std::int64_t now = now_ms();
  if (until_ms_ && now >= *until_ms_) return close_at(now);
  // Opened at start only while nobody is paired: a device paired from the terminal, once it is
  // used, has paired.
  if (!until_ms_ && devices_.anyone_paired()) return close_at(now);
  bool changed = false;
  if (codes_.due(now)) {
    codes_.show(random_url_text(kCodeBytes), now);
    changed = true;
  }
  const NetworkView network = this_machine_network(settings_.advertise);
  if (network != network_) {
    network_ = network;
    changed = true;
  }
  if (changed) publish();
  watch();
}

void Pairing::publish() {
  // The hub gets the new card before the version changes, so whoever reacts to the version finds
  // it there. While closed, the card is an empty text.
  hub_.set_setup(setup_locked().value_or(""));
  try {
    store_.bump_version();
  } catch (const std::exception& e) {
    log_line(std::string("error: the setup card's change is not passed on: ") + e.what());
  }
}

}  // namespace queue_service
