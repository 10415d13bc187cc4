#include "printer/printer_tap.h"

#include "http/tcp_endpoint.h"
#include "log_line.h"

#include <boost/asio/post.hpp>

namespace queue_service {
namespace {

// After a failed accept, most likely for want of descriptors: wait rather than spin.
constexpr std::chrono::milliseconds kAcceptRetry{100};

std::optional<boost::asio::ip::tcp::endpoint> printer_of(const TapSettings& settings) {
  if (!settings.forward) return std::nullopt;
  return tcp_endpoint(*settings.forward);
}

}  // namespace

PrinterTap::PrinterTap(boost::asio::io_context& io, TapSettings settings, TicketSink tickets,
                       TapStatus& status)
    : settings_(std::move(settings)),
      tickets_(std::move(tickets)),
      line_(io, printer_of(settings_), settings_.spool_directory, settings_.retry, status),
      acceptor_(io),
      accept_pause_(io),
      tills_(std::make_shared<int>(0)) {
  status.enable(line_.configured());
}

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
  boost::asio::post(acceptor_.get_executor(), [this] { accept(); });
}

void PrinterTap::accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket till) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      accept_pause_.expires_after(kAcceptRetry);
      accept_pause_.async_wait([this](boost::system::error_code) { accept(); });
      return;
    }
    const auto connected = static_cast<std::size_t>(tills_.use_count() - 1);
    if (connected >= kMaxTills) {
      if (!said_full_) log_line("printer: " + std::to_string(kMaxTills) +
                                " tills are connected already; more are turned away");
      said_full_ = true;
      till.close(ec);
    } else {
      said_full_ = false;
      std::make_shared<TillSession>(std::move(till), line_, tickets_, settings_.idle_limit, tills_)->start();
    }
    accept();
  });
}

}  // namespace queue_service
