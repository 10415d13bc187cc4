#pragma once

#include <memory>
#include <string>
#include <string_view>

// A plain TCP connection to the service on 127.0.0.1, for clients that misbehave on purpose:
// partial requests, floods, silence, readers that stop reading.
class RawConnection {
 public:
  // `receive_buffer` > 0 shrinks the socket's receive buffer, for a reader that falls behind.
  // `from`, another 127.0.0.x address, stands for a machine on the shop's network; `to`, one
  // more, for another machine there than the service's.
  explicit RawConnection(int port, int receive_buffer = 0, const std::string& from = {},
                         const std::string& to = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the service has closed or reset the connection.
  bool send(std::string_view bytes);
  // Half-closes: nothing more is coming, as a client says that it has said everything.
  void finish_sending();
  // Reads what arrives within `wait_ms` into received(); stops early once `until` has arrived
  // (when given). False once the service has closed the connection.
  bool read(int wait_ms, std::string_view until = {});
  // Reads until the service closes the connection; false if it is still open after `wait_ms`.
  bool closed_within(int wait_ms);
  const std::string& received() const { return received_; }
  // The status code of the answer in received(), or 0.
  int status() const;

 private:
  int fd_ = -1;
  bool open_ = false;
  std::string received_;
};

// GET /api/v1/queue from `from` (another 127.0.0.x address, or 127.0.0.1 when empty); returns
// the connection once the answer's header has come, or after a few seconds without it.
std::unique_ptr<RawConnection> get_queue_from(int port, const std::string& from = {});
