#pragma once

#include "access/device_registry.h"
#include "access/network_state.h"
#include "access/pairing_codes.h"
#include "events/event_hub.h"
#include "store/queue_store.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

struct PairingSettings {
  bool beyond_loopback = false;  // other machines can reach the service
  int port = 0;                  // the one it serves on
  std::optional<std::string> advertise;
  std::string terminal_codes;    // the file of `queue-service pair`'s codes
};

// When a device may pair, and the setup card that the board shows meanwhile. Pairing opens at
// start on a service that other machines reach while no device is paired, or for 2 minutes
// when a paired device asks; it closes at the first pairing and never opens otherwise. Only
// while open, a timer looks at the network every 2 s and replaces the code on show when due.
// Every change of the card gives the queue a new version, so boards take it at once.
class Pairing {
 public:
  static constexpr std::chrono::minutes kReopenedFor{2};
  static constexpr std::chrono::seconds kWatchPeriod{2};

  // All must outlive the pairing. `io` runs its timer, `store_work` what it does then, since a
  // new version waits for the disk.
  Pairing(const boost::asio::any_io_executor& io, boost::asio::any_io_executor store_work,
          QueueStore& store, EventHub& hub, DeviceRegistry& devices, PairingSettings settings);
  ~Pairing();

  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  void start();
  // {"network": ..., "url": ...} while open, for the board's eyes only.
  std::optional<std::string> setup_member() const;
  // The end of an opening by a device; none while closed or opened at start.
  std::optional<std::int64_t> open_until() const;

  // Whether devices pair here at all: only once other machines reach the service.
  bool pairs_devices() const { return settings_.beyond_loopback; }
  // Takes the code once; an accepted one closes pairing.
  CodeVerdict redeem(std::string_view code);
  // Opens for 2 minutes with a new code and returns their end; none when only this machine
  // can reach the service, as no device could then follow the card.
  std::optional<std::int64_t> reopen();

 private:
  void open(std::int64_t now_ms, std::optional<std::int64_t> until_ms);
  void close_at(std::int64_t now_ms);
  void watch();
  void look();
  std::optional<std::string> setup_locked() const;
  void publish();

  boost::asio::any_io_executor store_work_;
  QueueStore& store_;
  EventHub& hub_;
  DeviceRegistry& devices_;
  const PairingSettings settings_;
  boost::asio::steady_timer timer_;
  mutable std::mutex mutex_;
  PairingCodes codes_;
  bool open_ = false;
  std::optional<std::int64_t> until_ms_;
  NetworkView network_;
};

}  // namespace queue_service
