#pragma once

#include "backup/pending_restore.h"
#include "http/http_message.h"
#include "http/route_table.h"
#include "settings/board_settings_store.h"
#include "store/queue_store.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

// GET /api/v1/backup answers a backup of the queue, its history, the board settings, the
// paired devices and the token; POST takes one (application/octet-stream) and has the service
// start again with it in place.
class BackupApi {
 public:
  // All must outlive the api. `restart` is called once a restore is staged.
  BackupApi(QueueStore& store, const BoardSettingsStore& settings, RestoreTargets targets,
            std::function<void()> restart);

  HttpResponse take() const;
  HttpResponse restore(const Call& call) const;

 private:
  QueueStore& store_;
  const BoardSettingsStore& settings_;
  const RestoreTargets targets_;
  const std::function<void()> restart_;
};

}  // namespace queue_service
