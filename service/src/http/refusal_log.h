#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>

namespace queue_service {

// Logs what the service refuses, drops or cuts off so that a flood of it cannot flood the
// log. Connections refused or closed to make room are only counted; anything else gets a
// line of its own up to a few in each 10 s, and the rest is counted. The counts of each 10 s
// that had any go out as one line when it ends; nothing ticks while all is quiet.
class RefusalLog {
 public:
  static constexpr auto kPeriod = std::chrono::seconds(10);
  static constexpr std::size_t kLinesPerPeriod = 10;

  enum class Kind {
    connection_refused,
    idle_connection_closed,
    error_answer,
    request_cut_off,
    subscriber_dropped,
  };

  explicit RefusalLog(const boost::asio::any_io_executor& io) : timer_(io) {}

  // A connection that never got as far as a request.
  void count(Kind kind, const boost::asio::ip::address& peer);
  // Writes `line` unless this period has had its lines already.
  void note(Kind kind, std::string_view line);
  // Counted or noted since the service started.
  std::uint64_t total(Kind kind) const;
  static constexpr std::array<Kind, 5> kAllKinds = {
      Kind::connection_refused, Kind::idle_connection_closed, Kind::error_answer,
      Kind::request_cut_off, Kind::subscriber_dropped};

 private:
  void start_period();  // under the lock
  void summarize();

  static constexpr std::size_t kKinds = 5;
  static constexpr std::size_t kAddressesKept = 16;

  boost::asio::steady_timer timer_;
  std::mutex mutex_;
  bool counting_ = false;
  std::size_t lines_ = 0;
  std::array<std::size_t, kKinds> unlogged_{};
  std::array<std::atomic<std::uint64_t>, kKinds> totals_{};
  // Refused connections by address, for naming the busiest; bounded against many addresses.
  std::map<boost::asio::ip::address, std::size_t> refused_from_;
};

}  // namespace queue_service
