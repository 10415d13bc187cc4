/*
 * Puts the update engine behind HTTP: its state, the intake of an update file and a restart. An
 * upload first passes open_intake(), which claims the engine and names the file to fill; update()
 * then has that file installed. A refusal on the way, for lack of room or a bad query, drops the
 * claimed upload.
 */
#include "http/system_api.h"

#include "http/request_path.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace queue_service {
namespace {

// Left free beside an update file, so that the queue goes on taking orders meanwhile.
constexpr std::uint64_t kKeepFree = std::uint64_t{256} << 20;

HttpResponse json_answer(http::status status, std::string body) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(body);
  return response;
}

// The refusal for an upload or a restart that could not take the engine; none once taken.
std::optional<HttpResponse> refusal(UpdateEngine::Upload upload) {
  switch (upload) {
    case UpdateEngine::Upload::no_engine:
      return json_error(http::status::not_implemented,
                        "this machine takes no updates: it has no update engine");
    case UpdateEngine::Upload::busy:
      return json_error(http::status::conflict,
                        "an update is being taken in or installed; try again once it is done");
    case UpdateEngine::Upload::taken:
      break;
  }
  return std::nullopt;
}

}  // namespace

HttpResponse SystemApi::status() const {
  return json_answer(http::status::ok, system_status_json(engine_.status()));
}

std::variant<std::filesystem::path, HttpResponse> SystemApi::open_intake(
    std::uint64_t length) const {
  // Past this line the upload is claimed, so a later refusal here has to drop it.
  if (auto refused = refusal(engine_.begin_upload())) return *std::move(refused);
  std::error_code ec;
  const auto room = std::filesystem::space(engine_.upload_file().parent_path(), ec).available;
  // The first comparison keeps the unsigned subtraction from wrapping. With 1024 MiB available,
  // 768 MiB is the most accepted, and the message names that figure; below 256 MiB it says 0. If
  // the free space cannot be read, the upload goes ahead unchecked.
  if (!ec && (room < kKeepFree || length > room - kKeepFree)) {
    engine_.drop_upload();
    return json_error(http::status::insufficient_storage,
                      "the disk has room for an update of " +
                          std::to_string(room < kKeepFree ? 0 : (room - kKeepFree) >> 20) +
                          " MiB at most");
  }
  return engine_.upload_file();
}

HttpResponse SystemApi::update(const Call& call) const {
  const auto allow_older = query_value(call.request.target(), "allow-older");
  if (allow_older && *allow_older != "true" && *allow_older != "false") {
    engine_.drop_upload();
    return json_error(http::status::bad_request, "allow-older is true or false");
  }
  // A missing parameter is an empty optional, which does not equal "true", so an older version
  // needs an explicit `allow-older=true`.
  const auto verdict = engine_.install_upload(allow_older == "true");
  switch (verdict.kind) {
    case UpdateEngine::Verdict::Kind::refused:
      return json_error(http::status::unprocessable_entity, verdict.reason);
    case UpdateEngine::Verdict::Kind::engine_failed:
      return json_error(http::status::service_unavailable,
                        verdict.reason + "; nothing was changed");
    case UpdateEngine::Verdict::Kind::installing:
      break;
  }
  // 202 rather than 200, as the installation is still running when this answer is built.
  return json_answer(http::status::accepted, system_status_json(engine_.status()));
}

HttpResponse SystemApi::restart() const {
  if (auto refused = refusal(engine_.restart())) return *std::move(refused);
  return json_answer(http::status::accepted, R"({"restarting":true})");
}

}  // namespace queue_service
