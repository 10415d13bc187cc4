#pragma once

#include "access/change_guard.h"
#include "http/http_message.h"

#include <optional>

namespace queue_service {

// The refusal for a read of the owner's data (figures, tickets) that lacks the token it needs;
// nothing when the read may go ahead.
std::optional<HttpResponse> reader_refusal(const ChangeGuard& guard, const HttpRequest& request,
                                           bool from_this_machine);

}  // namespace queue_service
