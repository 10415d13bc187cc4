/*
 * Holds one blocking TCP socket over which a test sends raw bytes, half-closes, and collects what
 * comes back. The constructor leaves either a connected descriptor or -1. From then on send() and
 * read() share one flag: an end of stream or a socket error clears it, and later calls return
 * false without touching the socket. Received bytes pile up across reads, so status() and the
 * search for a terminator look at the whole stream.
 */
#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

RawConnection::RawConnection(int port, int receive_buffer, const std::string& from, const std::string& to) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Set before connect(), because TCP settles the window scaling during the handshake.
  if (receive_buffer > 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (!from.empty()) {
    sockaddr_in source{};
    // The source port stays 0, so the kernel picks a free one on that address.
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, to.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  open_ = true;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (open_ && !bytes.empty()) {
    // A blocking send may still take part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
    // to a closed peer into an error instead of a SIGPIPE that would end the test.
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) open_ = false;
    else bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return open_;
}

void RawConnection::finish_sending() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool RawConnection::read(int wait_ms, std::string_view until) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (open_ && (until.empty() || received_.find(until) == std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Zero passes on purpose: with a wait of 0 ms, poll() still picks up what has already arrived.
    if (left.count() < 0) break;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[65536];
    const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) open_ = false;
    else received_.append(chunk, static_cast<std::size_t>(got));
  }
  return open_;
}

bool RawConnection::closed_within(int wait_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (open_ && Clock::now() < deadline) read(10);
  return !open_;
}

int RawConnection::status() const {
  // "HTTP/1.1 431 ..."
  if (received_.size() < 12 || !received_.starts_with("HTTP/1.")) return 0;
  return std::atoi(received_.substr(9, 3).c_str());
}

std::unique_ptr<RawConnection> get_queue_from(int port, const std::string& from) {
  auto connection = std::make_unique<RawConnection>(port, 0, from);
  connection->send("GET /api/v1/queue HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  connection->read(5000, "\r\n\r\n");
  return connection;
}
