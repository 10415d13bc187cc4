#include "http/settings_api.h"

#include "store/file_replacement.h"

namespace queue_service {
namespace {

HttpResponse settings_reply(const std::string& document) {
  HttpResponse response{http::status::ok, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = document;
  return response;
}

HttpResponse rejected(const Rejection& rejection) {
  return json_error(static_cast<http::status>(rejection.status), rejection.message);
}

}  // namespace

HttpResponse answer_settings(BoardSettingsStore& settings, const ChangeGuard& guard,
                             const HttpRequest& request, const ChangeRequestHeaders& headers) {
  if (request.method() == http::verb::get) {
    if (const auto rejection = guard.check_access(headers)) return rejected(*rejection);
    return settings_reply(settings.document());
  }
  if (request.method() != http::verb::put) {
    HttpResponse response = json_error(http::status::method_not_allowed, "the settings take GET or PUT");
    response.set(http::field::allow, "GET, PUT");
    return response;
  }
  if (const auto rejection = guard.check(headers)) return rejected(*rejection);
  const auto body = nlohmann::json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object())
    return json_error(http::status::bad_request, "the body must be a JSON object");
  try {
    auto outcome = settings.change(body);
    if (outcome.index() == 1) return json_error(http::status::bad_request, std::get<1>(outcome));
    return settings_reply(std::get<0>(outcome));
  } catch (const FileReplacementError& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the settings could not be saved, nothing was changed: ") + e.what());
  }
}

}  // namespace queue_service
