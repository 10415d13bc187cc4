/*
 * Listens on a loopback address and collects what is sent to it, one job per connection. A single
 * thread accepts and reads; it polls with a short timeout, so that it notices the stop and jam
 * flags between waits. Finished jobs go into a list under a mutex, and a condition variable wakes
 * whoever waits for them.
 */
#include "fake_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kPollMs = 20;

// Port 0 lets the system choose, and getsockname then tells which port it was.
int listen_on(int port, int* bound_port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  // Lets start() take the same port again while connections from before a stop still linger in the
  // system.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.3", &address.sin_addr);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *bound_port = ntohs(address.sin_port);
  return fd;
}

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, kPollMs) > 0;
}

}  // namespace

FakePrinter::FakePrinter() {
  // Bound once to learn a free port, then given back until start().
  const int fd = listen_on(0, &port_);
  if (fd >= 0) ::close(fd);
}

FakePrinter::~FakePrinter() { stop(); }

bool FakePrinter::start() {
  stop();
  int port = 0;
  listener_ = listen_on(port_, &port);
  if (listener_ < 0) return false;
  stopping_ = false;
  thread_ = std::thread([this, fd = listener_] { serve(fd); });
  return true;
}

void FakePrinter::stop() {
  stopping_ = true;
  // The thread has to end before the listener is closed, since it polls that descriptor until
  // then.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void FakePrinter::serve(int listener) {
  while (!stopping_) {
    if (!readable(listener)) continue;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string job;
    bool whole = false;
    while (!stopping_) {
      if (jammed_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        continue;
      }
      if (!readable(connection)) continue;
      char chunk[65536];
      const auto got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) {
        // Zero means the sender closed in order, so the job is whole. After an error or a stop it
        // stays false and the job is dropped.
        whole = got == 0;
        break;
      }
      const std::size_t before = job.size();
      job.append(chunk, static_cast<std::size_t>(got));
      // Requests cut between two reads are answered too.
      const std::size_t from = before < 2 ? 0 : before - 2;
      // The search starts two bytes back: enough to complete a split request, too few to hold an
      // answered one again. With 10 bytes before, it starts at 8.
      for (auto at = job.find("\x10\x04\x01", from); at != std::string::npos; at = job.find("\x10\x04\x01", at + 3))
        ::send(connection, &kOwnAnswer, 1, MSG_NOSIGNAL);
    }
    ::close(connection);
    if (whole) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      job_in_.notify_all();
    }
  }
}

std::vector<std::string> FakePrinter::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

bool FakePrinter::wait_for_jobs(std::size_t count, int wait_ms) const {
  std::unique_lock lock(mutex_);
  // The count is checked before waiting, so jobs already in return at once.
  return job_in_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return jobs_.size() >= count; });
}
