#pragma once

#include "http/listen_address.h"

#include <boost/asio/ip/tcp.hpp>

#include <optional>

namespace queue_service {

// The address to bind or connect to; none for a host that is not an address literal.
inline std::optional<boost::asio::ip::tcp::endpoint> tcp_endpoint(const ListenAddress& address) {
  boost::system::error_code ec;
  const auto ip =
      boost::asio::ip::make_address(address.host == "localhost" ? "127.0.0.1" : address.host, ec);
  if (ec) return std::nullopt;
  return boost::asio::ip::tcp::endpoint(ip, static_cast<unsigned short>(address.port));
}

}  // namespace queue_service
