#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A kitchen printer on 127.0.0.3, as the tap reaches it over the shop's network: one job per
// connection, one connection at a time. It answers DLE EOT 1 with kOwnAnswer, a byte the tap
// never sends itself, so that a test sees whose answer reached the till. It can be switched
// off and on again at the same address, and jammed: connected, reading nothing.
class FakePrinter {
 public:
  static constexpr char kOwnAnswer = 0x1E;

  FakePrinter();  // on a free port, not yet listening
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  bool start();
  // Closes its port and drops the job it is taking, as a printer switched off does.
  void stop();
  void jam(bool jammed) { jammed_ = jammed; }
  std::string address() const { return "127.0.0.3:" + std::to_string(port_); }
  int port() const { return port_; }

  // The whole jobs taken so far, in order.
  std::vector<std::string> jobs() const;
  // True once `count` jobs are in, within `wait_ms`.
  bool wait_for_jobs(std::size_t count, int wait_ms) const;

 private:
  void serve(int listener);

  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> jammed_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable job_in_;
  std::vector<std::string> jobs_;
};
