/*
 * Drives an external engine command and turns its exit codes and output into the status and
 * verdicts that callers see. An upload takes the single place by setting `busy_`, is checked while
 * the caller waits, and is then installed in the background. A good installation ends with a fresh
 * status read, a bad one with a recorded reason, and either way the place is freed. `mutex_`
 * guards the status and the flags, and `heard_` wakes the threads waiting for a command's outcome
 * or for the stop.
 */
#include "system/update_engine.h"

#include "log_line.h"
#include "project_version.h"
#include "system/engine_command.h"

#include <memory>

namespace queue_service {
namespace {

using namespace std::chrono_literals;

// `check` only reads the file's signature and hashes it; `install` writes a whole system.
constexpr std::chrono::milliseconds kStatusTime = 30s;
constexpr std::chrono::milliseconds kCheckTime = 5min;
// With the other limits, an upload that is in can hold the place for about 65.5 minutes: 5 to
// check, 60 to install and half for the status.
constexpr std::chrono::milliseconds kInstallTime = 60min;
constexpr std::chrono::milliseconds kRestartTime = 60s;
// The first status comes a moment after start; a page that asks sooner waits for it.
constexpr auto kFirstStatusWait = 10s;

SystemStatus own_status() {
  SystemStatus status;
  status.version = order_board::kProjectVersion;
  return status;
}

// A timeout comes first, then the command's own words, then the exit status: with nothing said, 3
// gives "the check failed with exit status 3", and a negative code just "the check failed".
std::string failure_of(const CommandOutcome& outcome, std::string_view what) {
  if (outcome.timed_out) return std::string(what) + " did not finish in time";
  std::string said = reason_from(outcome.err);
  if (!said.empty()) return said;
  return std::string(what) + " failed" +
         (outcome.exit_code >= 0 ? " with exit status " + std::to_string(outcome.exit_code) : "");
}

}  // namespace

// `status_known_` reads the member `command_`, which is declared earlier and so already set;
// without a command, `status()` never waits.
UpdateEngine::UpdateEngine(boost::asio::any_io_executor io, std::optional<std::string> command,
                           std::filesystem::path upload_file)
    : io_(std::move(io)),
      command_(std::move(command)),
      upload_file_(std::move(upload_file)),
      status_(own_status()),
      status_known_(!command_) {}

void UpdateEngine::start() {
  std::error_code ignored;
  std::filesystem::remove(upload_file_, ignored);
  if (command_) read_status();
}

// `done` may run on the calling thread before this returns, when the command cannot begin. Callers
// must not hold `mutex_`, which most of the callbacks lock.
void UpdateEngine::run(std::vector<std::string> argv, std::chrono::milliseconds limit,
                       const std::function<void(std::string_view)>& on_line,
                       const std::function<void(CommandOutcome)>& done) {
  try {
    run_command(io_, std::move(argv), limit, on_line, done);
  } catch (const std::exception& e) {
    CommandOutcome outcome;
    outcome.err = std::string("the update engine could not be run: ") + e.what();
    done(std::move(outcome));
  }
}

void UpdateEngine::read_status(bool after_install) {
  const auto heard = [this, after_install](const CommandOutcome& outcome) {
    std::string why;
    auto read = outcome.exit_code == 0 ? parse_engine_status(outcome.out, why) : std::nullopt;
    if (outcome.exit_code != 0) why = failure_of(outcome, "its status");
    const std::lock_guard lock(mutex_);
    if (read) {
      status_ = std::move(*read);
    } else {
      log_line("update engine: " + why);
      // The install command itself exited with 0, so a failed status read afterwards doesn't undo
      // that.
      if (after_install) {
        status_.state = UpdateState::installed;
        status_.progress.reset();
      } else if (status_.state == UpdateState::none) {
        // Our own installation's outcome stays; the engine only failed to say more.
        status_.reason = "the update engine does not answer: " + why;
      }
    }
    // The read made by `start()` must leave `busy_` alone, since an upload may have taken the
    // place meanwhile.
    if (after_install) busy_ = false;
    // Set after a failure too, so that later callers of `status()` don't wait again.
    status_known_ = true;
    heard_.notify_all();
  };
  run({*command_, "status"}, kStatusTime, {}, heard);
}

SystemStatus UpdateEngine::status() {
  std::unique_lock lock(mutex_);
  heard_.wait_for(lock, kFirstStatusWait, [this] { return status_known_ || stopped_; });
  return status_;
}

void UpdateEngine::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  heard_.notify_all();
}

UpdateEngine::Upload UpdateEngine::begin_upload() {
  if (!command_) return Upload::no_engine;
  const std::lock_guard lock(mutex_);
  // Test and set share one lock, so two uploads arriving together can't both be taken.
  if (busy_) return Upload::busy;
  busy_ = true;
  return Upload::taken;
}

void UpdateEngine::drop_upload() { end_update(); }

// Only for the holder of the place, as it clears `busy_` unconditionally. The file goes first, or
// the removal could hit the next upload's file.
void UpdateEngine::end_update() {
  std::error_code ignored;
  std::filesystem::remove(upload_file_, ignored);
  const std::lock_guard lock(mutex_);
  busy_ = false;
}

// Needs a place taken by `begin_upload()`, which also ensures that `command_` is set. It blocks,
// so it must not occupy the only thread serving `io_`.
UpdateEngine::Verdict UpdateEngine::install_upload(bool allow_older) {
  std::vector<std::string> argv{*command_, "check", upload_file_.string()};
  if (allow_older) argv.emplace_back("--allow-older");
  // Shared, since the command may end after a stop gave up on it.
  const auto checked = std::make_shared<std::optional<CommandOutcome>>();
  run(std::move(argv), kCheckTime, {}, [this, checked](CommandOutcome outcome) {
    const std::lock_guard lock(mutex_);
    *checked = std::move(outcome);
    heard_.notify_all();
  });
  CommandOutcome outcome;
  {
    std::unique_lock lock(mutex_);
    heard_.wait(lock, [&] { return checked->has_value() || stopped_; });
    // An outcome that is in counts even if the stop came too.
    if (checked->has_value())
      outcome = std::move(**checked);
    else
      outcome.err = "the service is stopping";
  }
  if (outcome.exit_code == 0) {
    install(allow_older);
    return {Verdict::Kind::installing, {}};
  }
  end_update();
  // Exit 2 is the engine's refusal of the file; another failure, such as 1, says nothing about the
  // file.
  if (outcome.exit_code == 2) {
    std::string reason = reason_from(outcome.err);
    return {Verdict::Kind::refused,
            reason.empty() ? std::string("the update engine refused the file") : std::move(reason)};
  }
  return {Verdict::Kind::engine_failed,
          "the file could not be checked: " + failure_of(outcome, "the check")};
}

void UpdateEngine::install(bool allow_older) {
  {
    // The state is set before the command starts, because progress lines count only while
    // installing, and the lock is released before `run`.
    const std::lock_guard lock(mutex_);
    status_.state = UpdateState::installing;
    status_.update_version.clear();
    status_.reason.clear();
    status_.progress = 0.0;
  }
  log_line("update engine: installing an update into the other slot");
  std::vector<std::string> argv{*command_, "install", upload_file_.string()};
  if (allow_older) argv.emplace_back("--allow-older");
  const auto on_line = [this](std::string_view line) {
    const auto fraction = parse_progress_line(line);
    const std::lock_guard lock(mutex_);
    if (fraction && status_.state == UpdateState::installing) status_.progress = *fraction;
  };
  run(std::move(argv), kInstallTime, on_line,
              [this](const CommandOutcome& outcome) { installed(outcome); });
}

void UpdateEngine::installed(const CommandOutcome& outcome) {
  if (outcome.exit_code == 0) {
    log_line("update engine: the update is installed; it is tried at the next restart");
    std::error_code ignored;
    std::filesystem::remove(upload_file_, ignored);
    // Still installing, to the page, until the engine says which version the other slot holds.
    return read_status(true);
  }
  {
    // This block must end before `end_update()`, which locks the same non-recursive mutex.
    const std::lock_guard lock(mutex_);
    status_.progress.reset();
    status_.state = UpdateState::failed;
    status_.reason = failure_of(outcome, "the installation");
    log_line("update engine: the installation failed: " + status_.reason);
  }
  end_update();
}

// `taken` means only that the restart was asked for; a later failure reaches just the log.
UpdateEngine::Upload UpdateEngine::restart() {
  if (!command_) return Upload::no_engine;
  {
    const std::lock_guard lock(mutex_);
    if (busy_) return Upload::busy;
  }
  log_line("update engine: asking the machine to restart");
  run({*command_, "restart"}, kRestartTime, {}, [](const CommandOutcome& outcome) {
    if (outcome.exit_code != 0)
      log_line("update engine: restart: " + failure_of(outcome, "the restart"));
  });
  return Upload::taken;
}

}  // namespace queue_service
