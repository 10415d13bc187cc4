/*
 * Packs the database copy, the board settings and, where one is configured, the token into a
 * single download, and takes such a file back in. restore() puts nothing in place itself: it
 * checks the file, stages it and then asks for a restart. That order matters, since a failure in
 * either of the first two steps is answered with an error and the service runs on as it was.
 */
#include "http/backup_api.h"

#include "access/bearer_token.h"
#include "backup/backup_file.h"
#include "log_line.h"

#include <ctime>

namespace queue_service {
namespace {

// Named after the shop's day, so that a folder of them sorts by date.
std::string file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "order-board-%Y-%m-%d-%H%M.backup", &local);
  return name;
}

}  // namespace

BackupApi::BackupApi(QueueStore& store, const BoardSettingsStore& settings, RestoreTargets targets,
                     std::function<void()> restart)
    : store_(store), settings_(settings), targets_(std::move(targets)), restart_(std::move(restart)) {}

HttpResponse BackupApi::take() const {
  BackupContent content{store_.database_copy(), settings_.document(), std::nullopt};
  // Without a token file the backup simply has no token. One that is configured but unreadable
  // fails the whole backup, so that nobody keeps a file that lacks its token unnoticed.
  if (targets_.token_file) {
    try {
      content.token = read_token_file(*targets_.token_file);
    } catch (const TokenFileError& e) {
      return json_error(http::status::service_unavailable,
                        std::string("no backup: its token cannot be read: ") + e.what());
    }
  }
  HttpResponse response{http::status::ok, 11};
  response.set(http::field::content_type, "application/octet-stream");
  response.set(http::field::content_disposition, "attachment; filename=\"" + file_name() + "\"");
  response.body() = backup_file(content);
  return response;
}

HttpResponse BackupApi::restore(const Call& call) const {
  const HttpRequest& request = call.request;
  try {
    // Called only for the exception it throws on a bad file; the content it returns is dropped,
    // and the raw body is what gets staged.
    read_backup_file(request.body());
  } catch (const BackupError& e) {
    return json_error(http::status::bad_request, std::string(e.what()) + "; nothing was changed");
  }
  try {
    stage_restore(targets_, request.body());
  } catch (const FileReplacementError& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the backup could not be kept, nothing was changed: ") + e.what());
  }
  log_line("a backup was taken in: starting again to put it in place");
  // The answer is built after this returns, so the callback must return rather than end the
  // process on the spot.
  restart_();
  HttpResponse response{http::status::accepted, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = R"({"restarting":true})";
  return response;
}

}  // namespace queue_service
