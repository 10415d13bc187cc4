/*
 * Turns the text of a listen address into a host and a port, and back into text. Hosts are judged
 * by inet_pton alone, so no name but "localhost" passes and nothing is looked up.
 */
#include "http/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace queue_service {
namespace {

bool is_ipv4(const std::string& host) {
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

bool is_ipv6(const std::string& host) {
  in6_addr addr{};
  return inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

}  // namespace

bool ListenAddress::is_loopback() const {
  if (host == "localhost" || host == "::1") return true;
  // The literal check comes first, so that a name beginning with "127." is not taken for loopback.
  return is_ipv4(host) && host.starts_with("127.");
}

bool ListenAddress::is_wildcard() const { return host == "0.0.0.0" || host == "::"; }

std::string ListenAddress::host_for_url() const {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

std::string ListenAddress::to_string() const { return host_for_url() + ":" + std::to_string(port); }

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon splits: [::1]:8080 gives [::1] and 8080, while a bare ::1 leaves ":" as host
  // and is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;

  std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  int port = -1;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so "80a" is caught by `end`.
  if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() ||
      port < 0 || port > 65535)
    return std::nullopt;

  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!is_ipv6(host)) return std::nullopt;
  } else if (host != "localhost" && !is_ipv4(host)) {
    return std::nullopt;
  }
  return ListenAddress{host, port};
}

}  // namespace queue_service
