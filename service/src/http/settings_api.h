#pragma once

#include "access/change_guard.h"
#include "http/http_message.h"
#include "settings/board_settings_store.h"

#include <string_view>

namespace queue_service {

inline constexpr std::string_view kSettingsPath = "/api/v1/settings";

// GET and PUT of the board's display settings, under the rules that guard the queue's
// changes; a PUT names only the keys it changes. `headers` are the request's own.
HttpResponse answer_settings(BoardSettingsStore& settings, const ChangeGuard& guard,
                             const HttpRequest& request, const ChangeRequestHeaders& headers);

}  // namespace queue_service
