#pragma once

#include <cstdint>
#include <optional>

namespace queue_service {

// How far a TCP peer has taken what was written to it, by the kernel's counts. The service
// cannot see a client's program read; it sees the client's system take the bytes in.
struct SendProgress {
  std::uint64_t acknowledged = 0;  // bytes the peer has taken since the connection opened
  std::uint64_t waiting = 0;       // bytes written and not yet taken
};

// Nothing when the socket cannot tell.
std::optional<SendProgress> send_progress(int socket);

// Whether a peer took none of what waited for it between two looks: its receive window
// stayed closed, or it is gone. A live reader takes a few bytes within a round trip.
bool stalled(const SendProgress& before, const SendProgress& now);

}  // namespace queue_service
