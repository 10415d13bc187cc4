#pragma once

#include "http/http_message.h"
#include "http/route_table.h"
#include "settings/board_settings_store.h"

namespace queue_service {

// GET and PUT of the board's display settings; a PUT names only the keys it changes.
class SettingsApi {
 public:
  // `settings` must outlive the api.
  explicit SettingsApi(BoardSettingsStore& settings) : settings_(settings) {}

  HttpResponse read() const;
  HttpResponse change(const Call& call) const;

 private:
  BoardSettingsStore& settings_;
};

}  // namespace queue_service
