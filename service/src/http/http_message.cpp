/*
 * Writes the service's JSON errors and reads their message back for the log.
 */
#include "http/http_message.h"

#include "http/refusal_code.h"

#include <nlohmann/json.hpp>

namespace queue_service {

HttpResponse json_error(http::status status, std::string_view message) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = nlohmann::ordered_json{{"error", message}, {"code", refusal_code(message)}}.dump();
  return response;
}

std::string error_message_of(const HttpResponse& response) {
  // With exceptions off, a body that is not JSON, such as CSV, parses to a discarded value, which
  // is no object and so gives the empty text.
  const auto body = nlohmann::json::parse(response.body(), nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return body["error"].get<std::string>();
  return {};
}

}  // namespace queue_service
