/*
 * Sends one HTTP request with a fresh random challenge over a plain socket, and compares the proof
 * that comes back with a digest worked out here from the token. The address is first mapped to one
 * that can be connected to, then a connection from loopback carries the request, and the raw
 * answer is sorted into one of the four results. No connection means unreachable; an answer that
 * is not a 200 with a JSON proof means something else has the port.
 */
#include "access/token_probe.h"

#include "access/secret_digest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace queue_service {
namespace {

constexpr std::size_t kChallengeBytes = 16;
// Far more than the proof's answer; the rest of a stranger's is not read.
constexpr std::size_t kMaxAnswerBytes = 8192;

// The address to reach the service at: a wildcard is served on loopback too.
ListenAddress reachable(const ListenAddress& listen) {
  if (listen.host == "0.0.0.0") return {"127.0.0.1", listen.port};
  if (listen.host == "::") return {"::1", listen.port};
  if (listen.host == "localhost") return {"127.0.0.1", listen.port};
  return listen;
}

// From the loopback address, whichever of this machine's addresses the service listens on:
// the service answers the question only from this machine.
int connect_to(const ListenAddress& address) {
  sockaddr_storage to{};
  sockaddr_storage from{};
  socklen_t length = 0;
  // A colon marks an IPv6 address. Names are not looked up: inet_pton takes numeric addresses, so
  // another host name ends as unreachable.
  if (address.host.find(':') != std::string::npos) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET6, address.host.c_str(), &v6.sin6_addr) != 1) return -1;
    auto& own = reinterpret_cast<sockaddr_in6&>(from);
    own.sin6_family = AF_INET6;
    // The source port stays zero, so the kernel picks a free one at bind.
    own.sin6_addr = in6addr_loopback;
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(to);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET, address.host.c_str(), &v4.sin_addr) != 1) return -1;
    auto& own = reinterpret_cast<sockaddr_in&>(from);
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof v4;
  }
  const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A service that hangs must not hang pair with it.
  const timeval limit{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), length) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole answer to `request`, as far as it comes; none when nothing listens.
std::optional<std::string> ask(const ListenAddress& address, const std::string& request) {
  const int fd = connect_to(address);
  if (fd < 0) return std::nullopt;
  std::string answer;
  // After a failed or partial send the answer stays empty, which probe_token reports as
  // not_the_service, since something did accept the connection.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char chunk[1024];
    // The size is checked before each read, so the answer can pass the limit by part of a chunk:
    // 8191 bytes plus 1024 gives 9215 at most.
    while (answer.size() < kMaxAnswerBytes) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // Zero is the peer's close and a negative value an error or the timeout; what came before
      // either is still judged.
      if (n <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace

TokenProbe probe_token(const ListenAddress& listen, const std::string& token) {
  const ListenAddress address = reachable(listen);
  const std::string challenge = random_url_text(kChallengeBytes);
  const std::string body = nlohmann::json{{"challenge", challenge}}.dump();
  const auto answer = ask(
      address, "POST " + std::string(kTokenProofPath) + " HTTP/1.1\r\nHost: " +
                   address.host_for_url() + ":" + std::to_string(address.port) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  if (!answer) return TokenProbe::unreachable;

  const auto head_end = answer->find("\r\n\r\n");
  if (!answer->starts_with("HTTP/1.1 200 ") || head_end == std::string::npos)
    return TokenProbe::not_the_service;
  // With exceptions off, a body that is not JSON becomes a discarded value, which fails
  // is_object() below.
  const auto proof = nlohmann::json::parse(answer->substr(head_end + 4), nullptr, false);
  if (!proof.is_object() || !proof.contains("proof")) return TokenProbe::not_the_service;
  const auto given = digest_from_hex(proof["proof"].is_string() ? proof["proof"].get<std::string>() : "");
  // A proof that yields no digest counts as a refusal, the same as a digest made with another
  // token.
  return given && digests_match(*given, keyed_digest(token, challenge))
             ? TokenProbe::takes_token
             : TokenProbe::refuses_token;
}

}  // namespace queue_service
