/*
 * Listens for tills and gives each connection a TillSession, all of them sharing one line_ to the
 * printer. listen() has to succeed before start(), which sets off a loop where accept() hands each
 * socket to admit() and then waits for the next. tills_ holds only weak references, used to count
 * the sessions and to pick one to let go when there are too many.
 */
#include "printer/printer_tap.h"

#include "http/tcp_endpoint.h"
#include "log_line.h"
#include "printer/till_share.h"

#include <boost/asio/post.hpp>

#include <iterator>
#include <string>
#include <vector>

namespace queue_service {
namespace {

// After a failed accept, most likely for want of descriptors: wait rather than spin.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// Without a forward address the line stays unconfigured and connects to no printer.
std::optional<boost::asio::ip::tcp::endpoint> printer_of(const TapSettings& settings) {
  if (!settings.forward) return std::nullopt;
  return tcp_endpoint(*settings.forward);
}

}  // namespace

PrinterTap::PrinterTap(boost::asio::io_context& io, TapSettings settings, TicketSink tickets,
                       TapStatus& status)
    : settings_(std::move(settings)),
      tickets_(std::move(tickets)),
      line_(io, printer_of(settings_), settings_.spool_directory, settings_.line, status),
      acceptor_(io),
      accept_pause_(io) {
  status.enable(line_.configured());
}

// Each step runs only if the one before succeeded. The port is read back from the socket, so a
// configured port 0 yields the one the system chose; a result of 0 means failure.
int PrinterTap::listen() {
  const auto endpoint = tcp_endpoint(settings_.listen);
  if (!endpoint) return 0;
  boost::system::error_code ec;
  acceptor_.open(endpoint->protocol(), ec);
  if (!ec) acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(*endpoint, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  const auto bound = ec ? boost::asio::ip::tcp::endpoint{} : acceptor_.local_endpoint(ec);
  return ec ? 0 : bound.port();
}

void PrinterTap::start() {
  // Posted, so that accepting begins on the thread that runs the io_context, not inside the
  // caller.
  boost::asio::post(acceptor_.get_executor(), [this] { accept(); });
}

void PrinterTap::accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket till) {
    // Closing or cancelling the acceptor ends the loop here.
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      accept_pause_.expires_after(kAcceptRetry);
      accept_pause_.async_wait([this](boost::system::error_code) { accept(); });
      return;
    }
    admit(std::move(till));
    accept();
  });
}

void PrinterTap::admit(boost::asio::ip::tcp::socket till) {
  // Must come first: the code below dereferences lock() unchecked and counts only live sessions.
  tills_.remove_if([](const std::weak_ptr<TillSession>& session) {
    const auto connected = session.lock();
    return !connected || connected->over();
  });
  if (tills_.size() >= kMaxTills) {
    std::vector<std::string> addresses;
    for (const auto& session : tills_) addresses.push_back(session.lock()->address());
    // `addresses` follows the order of tills_, oldest first, so the index chosen fits both.
    const auto leaving = std::next(tills_.begin(), static_cast<std::ptrdiff_t>(till_to_let_go(addresses)));
    if (!said_full_)
      log_line("printer: " + std::to_string(kMaxTills) + " tills are connected; each new one takes the place of " +
               "the oldest connection from the address with the most, and its job is refused");
    said_full_ = true;
    leaving->lock()->let_go();
    tills_.erase(leaving);
  } else if (tills_.size() < kMaxTills / 2) {
    // Cleared only below half the limit, so that a count hovering around the limit is logged once.
    said_full_ = false;
  }
  auto session = std::make_shared<TillSession>(std::move(till), line_, tickets_, settings_.till);
  tills_.push_back(session);
  session->start();
}

}  // namespace queue_service
