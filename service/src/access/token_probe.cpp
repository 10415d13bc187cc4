#include "access/token_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace queue_service {
namespace {

constexpr int kUnauthorized = 401;

// The address to reach the service at: a wildcard is served on loopback too.
ListenAddress reachable(const ListenAddress& listen) {
  if (listen.host == "0.0.0.0") return {"127.0.0.1", listen.port};
  if (listen.host == "::") return {"::1", listen.port};
  if (listen.host == "localhost") return {"127.0.0.1", listen.port};
  return listen;
}

int connect_to(const ListenAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.host.find(':') != std::string::npos) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET6, address.host.c_str(), &v6.sin6_addr) != 1) return -1;
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET, address.host.c_str(), &v4.sin_addr) != 1) return -1;
    length = sizeof v4;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A service that hangs must not hang pair with it.
  const timeval limit{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status of the service's answer to an undo of no change, or nothing without an answer.
std::optional<int> undo_status(const ListenAddress& address, const std::string& authorization) {
  const int fd = connect_to(address);
  if (fd < 0) return std::nullopt;
  const std::string body = "{}";
  const std::string request = "POST /api/v1/undo HTTP/1.1\r\nHost: " + address.host_for_url() + ":" +
                              std::to_string(address.port) +
                              "\r\nContent-Type: application/json\r\n" + authorization +
                              "Content-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  std::optional<int> status;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char answer[32] = {};
    ssize_t got = 0;
    while (got < 12) {
      const ssize_t n = ::recv(fd, answer + got, sizeof answer - 1 - static_cast<std::size_t>(got), 0);
      if (n <= 0) break;
      got += n;
    }
    // "HTTP/1.1 NNN"
    const std::string_view line(answer, static_cast<std::size_t>(got));
    int code = 0;
    if (line.size() >= 12 && line.starts_with("HTTP/1.") && line[8] == ' ' &&
        std::from_chars(line.data() + 9, line.data() + 12, code).ptr == line.data() + 12)
      status = code;
  }
  ::close(fd);
  return status;
}

}  // namespace

TokenProbe probe_token(const ListenAddress& listen, const std::string& token) {
  const ListenAddress address = reachable(listen);
  const auto with_token = undo_status(address, "Authorization: Bearer " + token + "\r\n");
  if (!with_token) return TokenProbe::unreachable;
  if (*with_token == kUnauthorized) return TokenProbe::refuses_token;
  const auto without = undo_status(address, "");
  return without == kUnauthorized ? TokenProbe::takes_token : TokenProbe::needs_no_token;
}

}  // namespace queue_service
