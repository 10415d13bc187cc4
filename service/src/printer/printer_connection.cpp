/*
 * Races a connection attempt against a timer and reports the result through `done`; on timeout,
 * closing the socket makes the pending connect fail, which leads to done(false).
 */
#include "printer/printer_connection.h"

#include <memory>

namespace queue_service {

void connect_to_printer(boost::asio::ip::tcp::socket& socket, boost::asio::steady_timer& timer,
                        const boost::asio::ip::tcp::endpoint& printer,
                        std::function<void(bool connected)> done) {
  // cancel() cannot recall a timer handler already queued, so this shared flag stops it from
  // closing a connected socket.
  auto settled = std::make_shared<bool>(false);
  timer.expires_after(kPrinterConnectLimit);
  timer.async_wait([&socket, settled](boost::system::error_code ec) {
    if (!ec && !*settled) socket.close();
  });
  socket.async_connect(printer, [&timer, settled, done = std::move(done)](boost::system::error_code ec) {
    *settled = true;
    timer.cancel();
    done(!ec);
  });
}

}  // namespace queue_service
