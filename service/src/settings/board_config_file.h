#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace queue_service {

// The staff page's settings that the board's own config file sets, typed as the settings
// document has them: {"preparing-label": "Preparing", "preparing-color": "#1565C0"}. Read
// as the board reads its name=value lines, afresh at each call, since the image rewrites the
// file from order-board.txt at every boot. A missing or unreadable file sets nothing, and a
// line the board would refuse, or one that the staff page cannot set, is left out.
nlohmann::json board_config_settings(const std::string& path);

}  // namespace queue_service
