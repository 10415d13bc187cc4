#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

struct ListenAddress {
  std::string host;  // IPv4 literal, IPv6 literal without brackets, or "localhost"
  int port = 0;      // 0 asks the system for a free port

  bool is_loopback() const;
  bool is_wildcard() const;
  std::string host_for_url() const;  // brackets IPv6
  std::string to_string() const;     // ADDR:PORT as on the command line
};

// Accepts 127.0.0.1:8080, [::1]:8080, localhost:8080, 0.0.0.0:8080; not host names.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

}  // namespace queue_service
