#pragma once

#include "http/http_message.h"
#include "http/route_table.h"
#include "settings/board_settings_store.h"

#include <optional>
#include <string>
#include <utility>

namespace queue_service {

// GET and PUT of the board's display settings; a PUT names only the keys it changes.
class SettingsApi {
 public:
  // `settings` must outlive the api. `board_config` is the board's own config file, whose
  // values show where the staff page sets none.
  SettingsApi(BoardSettingsStore& settings, std::optional<std::string> board_config)
      : settings_(settings), board_config_(std::move(board_config)) {}

  HttpResponse read() const;
  HttpResponse change(const Call& call) const;
  // What the board's config file sets of the same settings; {} without one.
  HttpResponse read_board_config() const;

 private:
  BoardSettingsStore& settings_;
  const std::optional<std::string> board_config_;
};

}  // namespace queue_service
