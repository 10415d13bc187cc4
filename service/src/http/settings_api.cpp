/*
 * Answers reads and changes of the display settings as JSON, and turns the store's outcomes into
 * statuses: 200 with a document, 400 for a change it rejects, 503 when saving fails.
 */
#include "http/settings_api.h"

#include "settings/board_config_file.h"
#include "store/file_replacement.h"

namespace queue_service {
namespace {

HttpResponse settings_reply(const std::string& document) {
  HttpResponse response{http::status::ok, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = document;
  return response;
}

}  // namespace

HttpResponse SettingsApi::read() const { return settings_reply(settings_.document()); }

HttpResponse SettingsApi::read_board_config() const {
  return settings_reply(board_config_ ? board_config_settings(*board_config_).dump() : "{}");
}

HttpResponse SettingsApi::change(const Call& call) const {
  // With exceptions off, malformed input parses to a discarded value, which is not an object
  // either, so broken JSON and a valid `[1]` get the same 400.
  const auto body = nlohmann::json::parse(call.request.body(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object())
    return json_error(http::status::bad_request, "the body must be a JSON object");
  try {
    auto outcome = settings_.change(body);
    // Index 1 holds the reason for a rejection, index 0 the document to send back.
    if (outcome.index() == 1) return json_error(http::status::bad_request, std::get<1>(outcome));
    return settings_reply(std::get<0>(outcome));
  } catch (const FileReplacementError& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the settings could not be saved, nothing was changed: ") + e.what());
  }
}

}  // namespace queue_service
