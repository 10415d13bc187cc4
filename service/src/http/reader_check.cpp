/*
 * Puts a read to the guard and turns a rejection into a JSON error with the guard's status; an
 * absent Authorization header is passed on as nothing, not as an empty value.
 */
#include "http/reader_check.h"

namespace queue_service {

std::optional<HttpResponse> reader_refusal(const ChangeGuard& guard, const HttpRequest& request,
                                           bool from_this_machine) {
  const auto authorization = request.find(http::field::authorization);
  const auto rejection = guard.check_reader(
      authorization == request.end() ? std::nullopt : std::optional(authorization->value()),
      from_this_machine);
  if (!rejection) return std::nullopt;
  return json_error(static_cast<http::status>(rejection->status), rejection->message);
}

}  // namespace queue_service
