#include "http/backup_api.h"

#include "access/bearer_token.h"
#include "backup/backup_file.h"
#include "http/reader_check.h"
#include "http/trimmed.h"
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

bool is_octet_stream(std::optional<std::string_view> content_type) {
  return content_type && trimmed(content_type->substr(0, content_type->find(';'))) == "application/octet-stream";
}

}  // namespace

BackupApi::BackupApi(QueueStore& store, const BoardSettingsStore& settings, RestoreTargets targets,
                     const ChangeGuard& guard, std::function<void()> restart)
    : store_(store), settings_(settings), targets_(std::move(targets)), guard_(guard),
      restart_(std::move(restart)) {}

std::optional<HttpResponse> BackupApi::answer(const HttpRequest& request, const std::string& path,
                                              const ChangeRequestHeaders& headers,
                                              bool from_this_machine) const {
  if (path != kBackupPath) return std::nullopt;
  if (request.method() == http::verb::get) return take(request, from_this_machine);
  if (request.method() == http::verb::post) return restore(request, headers);
  HttpResponse response = json_error(http::status::method_not_allowed, "a backup takes GET or POST");
  response.set(http::field::allow, "GET, POST");
  return response;
}

HttpResponse BackupApi::take(const HttpRequest& request, bool from_this_machine) const {
  // The token inside lets its holder in: open to this machine, as the nightly copy needs.
  if (auto refusal = reader_refusal(guard_, request, from_this_machine)) return std::move(*refusal);
  BackupContent content{store_.database_copy(), settings_.document(), std::nullopt};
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

HttpResponse BackupApi::restore(const HttpRequest& request, const ChangeRequestHeaders& headers) const {
  if (const auto rejection = guard_.check_access(headers))
    return json_error(static_cast<http::status>(rejection->status), rejection->message);
  // A type that no plain form can send: browsers ask first before a cross-site upload.
  if (!is_octet_stream(headers.content_type))
    return json_error(http::status::unsupported_media_type,
                      "a backup must be sent with Content-Type: application/octet-stream");
  try {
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
  restart_();
  HttpResponse response{http::status::accepted, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = R"({"restarting":true})";
  return response;
}

}  // namespace queue_service
