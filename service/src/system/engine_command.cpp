/*
 * Starts a child process with a pipe for each output and follows it without blocking. run_command
 * makes the pipes, spawns under SpawnSettings and hands the read ends to a Running, whose strand
 * keeps its handlers from overlapping. Each output is read until its read fails, at end of file or
 * because the deadline closed it. The second such end starts the reaping, which polls for the exit
 * status and then calls `done`. Pending handlers hold the shared pointers that keep the Running
 * alive.
 */
#include "system/engine_command.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>

namespace queue_service {
namespace {

namespace net = boost::asio;

// A line longer than this is no progress line; it is dropped whole.
constexpr std::size_t kMaxLine = 4096;
// How often an exited command's status is asked once its outputs have closed.
constexpr auto kReapPoll = std::chrono::milliseconds(20);

class Running : public std::enable_shared_from_this<Running> {
 public:
  Running(const net::any_io_executor& io, pid_t pid, int out, int err,
          std::function<void(std::string_view)> on_line, std::function<void(CommandOutcome)> done)
      : strand_(net::make_strand(io)),
        out_(strand_, out),
        err_(strand_, err),
        deadline_(strand_),
        reap_(strand_),
        pid_(pid),
        on_line_(std::move(on_line)),
        done_(std::move(done)) {}

  // Needs an object already owned by a shared_ptr, because the handlers take shared_from_this();
  // that is why the constructor cannot do this.
  void start(std::chrono::milliseconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      // A cancelled wait arrives here with an error, so only a real expiry kills the group.
      if (!ec) self->over_time();
    });
    read(out_, out_buffer_, true);
    read(err_, err_buffer_, false);
  }

 private:
  void read(net::posix::stream_descriptor& from, std::array<char, 4096>& buffer, bool is_out) {
    // `from` and `buffer` are members, so the captured references stay valid as long as `self`
    // does.
    from.async_read_some(net::buffer(buffer), [self = shared_from_this(), &from, &buffer, is_out](
                                                  boost::system::error_code ec, std::size_t got) {
      // End of file and an aborted read both come as errors. No new read follows, so each output
      // counts as closed once.
      if (ec) return self->output_closed();
      self->take(std::string_view(buffer.data(), got), is_out);
      self->read(from, buffer, is_out);
    });
  }

  void take(std::string_view bytes, bool is_out) {
    std::string& kept = is_out ? outcome_.out : outcome_.err;
    // Appends only what still fits: with 65000 bytes kept, a read of 4096 adds 536. Once full it
    // adds nothing, but the bytes still go through the line splitting below.
    kept.append(bytes.substr(0, kMaxCommandOutput - std::min(kMaxCommandOutput, kept.size())));
    if (!is_out || !on_line_) return;
    for (const char c : bytes) {
      if (c != '\n') {
        // An overlong line stops growing at 4097 characters, one past the limit, which is how the
        // check at its newline knows to drop it.
        if (line_.size() <= kMaxLine) line_ += c;
        continue;
      }
      if (line_.size() <= kMaxLine) on_line_(line_);
      line_.clear();
    }
  }

  void output_closed() {
    if (--open_outputs_ == 0) reap();
  }

  // Closing the descriptors aborts the pending reads, and their handlers then lead to reap() even
  // if a process outside the group still holds a pipe open. If both outputs had already ended, the
  // poll in reap() finds the killed child.
  void over_time() {
    outcome_.timed_out = true;
    ::kill(-pid_, SIGKILL);  // its group: whatever it started goes with it
    boost::system::error_code ignored;
    out_.close(ignored);
    err_.close(ignored);
  }

  void reap() {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    // Zero means the child still runs although its outputs are closed, so it is asked again later,
    // with the deadline still in force.
    if (ended == 0) {
      reap_.expires_after(kReapPoll);
      return reap_.async_wait(
          [self = shared_from_this()](boost::system::error_code) { self->reap(); });
    }
    // Drops the deadline handler's shared pointer; otherwise this object would stay until the
    // limit ran out.
    deadline_.cancel();
    // The code stays -1 after a signal, a failed waitpid or a timeout, even when the child managed
    // to exit normally just before the kill.
    if (ended == pid_ && WIFEXITED(status) && !outcome_.timed_out)
      outcome_.exit_code = WEXITSTATUS(status);
    done_(std::move(outcome_));
  }

  net::strand<net::any_io_executor> strand_;
  net::posix::stream_descriptor out_;
  net::posix::stream_descriptor err_;
  net::steady_timer deadline_;
  net::steady_timer reap_;
  pid_t pid_;
  std::function<void(std::string_view)> on_line_;
  std::function<void(CommandOutcome)> done_;
  CommandOutcome outcome_;
  std::array<char, 4096> out_buffer_{};
  std::array<char, 4096> err_buffer_{};
  std::string line_;
  int open_outputs_ = 2;
};

// The child starts with what a freshly started program expects, not the service's settings.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnSettings(int out, int err) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // File actions run in the order they were added, so this must follow the two dup2 calls that
    // read the pipe ends it closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no socket of the service's
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An exec keeps ignored signals ignored and the mask as it was, so both are reset explicitly.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
      sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Zero makes the child the leader of a new group whose id is its pid, which the kill of
    // `-pid_` relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// Told as any outcome is: later, on `io`.
void not_started(const net::any_io_executor& io, std::function<void(CommandOutcome)> done,
                 std::string why) {
  // Posted, so that `done` never runs before run_command has gone on to return; the outcome keeps
  // its exit code of -1.
  net::post(io, [done = std::move(done), why = std::move(why)] {
    CommandOutcome outcome;
    outcome.err = why;
    done(std::move(outcome));
  });
}

}  // namespace

void run_command(const net::any_io_executor& io, std::vector<std::string> argv,
                 std::chrono::milliseconds limit, std::function<void(std::string_view)> on_line,
                 std::function<void(CommandOutcome)> done) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return not_started(io, std::move(done), std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Read before the closes, which may change errno.
    std::string why = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return not_started(io, std::move(done), std::move(why));
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  // The pointers lead into `argv`, which must stay alive and unchanged until the spawn returns. It
  // needs at least one element, the program's path, as posix_spawn does not search PATH.
  for (std::string& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0;
  {
    const SpawnSettings settings(out[1], err[1]);
    spawned = ::posix_spawn(&pid, arguments[0], &settings.actions, &settings.attributes,
                            arguments.data(), environ);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The write ends are closed by now in either case: while this process held them, the reads would
  // never reach end of file. posix_spawn returns its error instead of setting errno.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return not_started(io, std::move(done),
                       argv[0] + " cannot be started: " + std::strerror(spawned));
  }
  const auto running =
      std::make_shared<Running>(io, pid, out[0], err[0], std::move(on_line), std::move(done));
  running->start(limit);
}

}  // namespace queue_service
