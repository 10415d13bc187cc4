#pragma once

#include "access/change_guard.h"
#include "backup/pending_restore.h"
#include "http/http_message.h"
#include "settings/board_settings_store.h"
#include "store/queue_store.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

inline constexpr std::string_view kBackupPath = "/api/v1/backup";
// A restore's upload may take this long to arrive, over a shop's Wi-Fi.
inline constexpr std::chrono::seconds kUploadDeadline{120};

// GET /api/v1/backup answers a backup of the queue, its history, the board settings, the
// paired devices and the token; POST takes one (application/octet-stream) and has the service
// start again with it in place.
class BackupApi {
 public:
  // All must outlive the api. `restart` is called once a restore is staged.
  BackupApi(QueueStore& store, const BoardSettingsStore& settings, RestoreTargets targets,
            const ChangeGuard& guard, std::function<void()> restart);

  // None when `path` is not the backup's.
  std::optional<HttpResponse> answer(const HttpRequest& request, const std::string& path,
                                     const ChangeRequestHeaders& headers, bool from_this_machine) const;

 private:
  HttpResponse take(const HttpRequest& request, bool from_this_machine) const;
  HttpResponse restore(const HttpRequest& request, const ChangeRequestHeaders& headers) const;

  QueueStore& store_;
  const BoardSettingsStore& settings_;
  const RestoreTargets targets_;
  const ChangeGuard& guard_;
  const std::function<void()> restart_;
};

}  // namespace queue_service
