#pragma once

#include "system/engine_command.h"
#include "system/engine_status.h"

#include <boost/asio/any_io_executor.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

// The service's side of the image's update engine, a command run as `status`, `check FILE`,
// `install FILE` and `restart`. It keeps what `status` said, and while its own installation
// runs, that and how far it has come. One update at a time, from its upload to the end of its
// installation. Safe to call from any thread; the commands run on `io` and never block it.
class UpdateEngine {
 public:
  // Whether the one place for an update (or a restart) was taken.
  enum class Upload { taken, busy, no_engine };
  struct Verdict {
    enum class Kind { installing, refused, engine_failed } kind;
    std::string reason;  // for a refusal or a failure, one line
  };

  // Without `command` this machine takes no updates. An upload goes to `upload_file`.
  UpdateEngine(boost::asio::any_io_executor io, std::optional<std::string> command,
               std::filesystem::path upload_file);

  // Removes an upload left by a power cut and reads the engine's status.
  void start();

  // Once the commands' loop has stopped: nothing waits for a command any longer.
  void stop();

  // What GET /api/v1/system answers; waits a few seconds at most for the first status.
  SystemStatus status();
  const std::filesystem::path& upload_file() const { return upload_file_; }

  // Takes the one place for an update, from its upload to the end of its installation.
  Upload begin_upload();
  // The upload did not come whole: its file goes and the place is free.
  void drop_upload();
  // The upload is in: waits for `check`, then installs in the background. Whatever the
  // verdict, the file goes once it is no longer needed.
  Verdict install_upload(bool allow_older);
  // Asks the engine to restart the machine, unless an update is on its way in.
  Upload restart();

 private:
  // After an installation, the place for the next update is free once the status is in.
  void read_status(bool after_install = false);
  // run_command, whose rare failure to begin (no memory, no room to wait) is an outcome too,
  // so that no update is left holding the place.
  void run(std::vector<std::string> argv, std::chrono::milliseconds limit,
           const std::function<void(std::string_view)>& on_line,
           const std::function<void(CommandOutcome)>& done);
  void install(bool allow_older);
  void installed(const CommandOutcome& outcome);
  void end_update();

  boost::asio::any_io_executor io_;
  const std::optional<std::string> command_;
  const std::filesystem::path upload_file_;

  std::mutex mutex_;
  std::condition_variable heard_;  // a status, a check's outcome, or the stop
  SystemStatus status_;
  bool status_known_ = false;
  bool busy_ = false;  // from an upload's start to the end of its installation
  bool stopped_ = false;
};

}  // namespace queue_service
