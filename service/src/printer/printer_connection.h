#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>

namespace queue_service {

// A printer that does not answer within this is taken for unreachable: tills wait for the
// answers to their status requests meanwhile.
inline constexpr std::chrono::milliseconds kPrinterConnectLimit{1'500};
// After the end of a job, the printer has this long to take in the rest and hang up.
inline constexpr std::chrono::milliseconds kPrinterHangUpGrace{5'000};

// Connects `socket` to the printer, giving up after kPrinterConnectLimit; `timer` is
// used for that. `socket` and `timer` must outlive the wait, as `done` may ensure.
void connect_to_printer(boost::asio::ip::tcp::socket& socket, boost::asio::steady_timer& timer,
                        const boost::asio::ip::tcp::endpoint& printer,
                        std::function<void(bool connected)> done);

}  // namespace queue_service
