/*
 * Reads a TCP socket's send state from the kernel and compares two such readings to find a peer
 * that has stopped taking bytes.
 */
#include "http/send_progress.h"

// The kernel's own header: the C library's tcp_info lacks the byte counts.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace queue_service {

std::optional<SendProgress> send_progress(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  int waiting = 0;
  // The kernel sets `size` to what it filled in; a shorter struct without the byte count is
  // refused rather than read as zero.
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked ||
      ioctl(socket, SIOCOUTQ, &waiting) != 0)
    return std::nullopt;
  return SendProgress{.acknowledged = info.tcpi_bytes_acked,
                      .waiting = static_cast<std::uint64_t>(waiting)};
}

bool stalled(const SendProgress& before, const SendProgress& now) {
  return now.waiting > 0 && now.acknowledged == before.acknowledged;
}

}  // namespace queue_service
