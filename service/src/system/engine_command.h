#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

struct CommandOutcome {
  int exit_code = -1;  // -1: it could not start, was killed, or ran over its time
  std::string out;     // stdout, cut at kMaxCommandOutput
  std::string err;     // stderr, likewise
  bool timed_out = false;
};

// What is kept of each of a command's outputs; the rest is read and dropped, so that a chatty
// command never stalls on a full pipe nor grows the service.
inline constexpr std::size_t kMaxCommandOutput = std::size_t{64} * 1024;

// Runs `argv` as a child process without a shell, its stdin empty and nothing of the service's
// open but its stdout and stderr, in a process group of its own. Waits on `io` for it, never
// blocking: `on_line` hears each stdout line as it comes, `done` the outcome once it has
// exited, or once `limit` is over and its group was killed. Both run on `io`.
void run_command(const boost::asio::any_io_executor& io, std::vector<std::string> argv,
                 std::chrono::milliseconds limit, std::function<void(std::string_view)> on_line,
                 std::function<void(CommandOutcome)> done);

}  // namespace queue_service
