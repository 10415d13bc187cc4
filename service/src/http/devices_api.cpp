#include "http/devices_api.h"

#include "access/device_name.h"
#include "store/file_replacement.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

namespace queue_service {
namespace {

using nlohmann::json;

constexpr std::string_view kDevicesPath = "/api/v1/devices";
constexpr std::string_view kPairingPath = "/api/v1/pairing";

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json iso_utc(std::optional<std::int64_t> ms) {
  if (!ms) return nullptr;
  const auto seconds = static_cast<std::time_t>(*ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

HttpResponse reply(http::status status, const json& body) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = body.dump();
  return response;
}

HttpResponse rejected(const Rejection& rejection) {
  return json_error(static_cast<http::status>(rejection.status), rejection.message);
}

HttpResponse not_allowed(std::string_view allow) {
  HttpResponse response = json_error(http::status::method_not_allowed,
                                     "this takes " + std::string(allow) + " only");
  response.set(http::field::allow, allow);
  return response;
}

const char* refusal_of(CodeVerdict verdict) {
  switch (verdict) {
    case CodeVerdict::used: return "This pairing code was already used.";
    case CodeVerdict::expired: return "This pairing code has expired.";
    case CodeVerdict::wrong:
    case CodeVerdict::accepted: break;
  }
  return "This pairing code is not valid.";
}

}  // namespace

DevicesApi::DevicesApi(DeviceRegistry& devices, Pairing& pairing, const ChangeGuard& guard)
    : devices_(devices), pairing_(pairing), guard_(guard) {}

std::optional<HttpResponse> DevicesApi::answer(const HttpRequest& request, const std::string& path,
                                               const ChangeRequestHeaders& headers,
                                               const std::string& peer) const {
  const http::verb method = request.method();
  if (path == kDevicesPath) {
    if (method == http::verb::post) return pair_device(request, headers, peer);
    if (method == http::verb::get) return list(headers);
    return not_allowed("GET, POST");
  }
  if (path.starts_with(kDevicesPath) && path.size() > kDevicesPath.size() + 1 &&
      path[kDevicesPath.size()] == '/' && path.find('/', kDevicesPath.size() + 1) == std::string::npos) {
    if (method != http::verb::delete_) return not_allowed("DELETE");
    return remove(path.substr(kDevicesPath.size() + 1), headers);
  }
  if (path == kPairingPath) {
    if (method != http::verb::post) return not_allowed("POST");
    return reopen(headers);
  }
  return std::nullopt;
}

// The code is the proof, so no token; every attempt counts toward the address's share.
HttpResponse DevicesApi::pair_device(const HttpRequest& request, const ChangeRequestHeaders& headers,
                                     const std::string& peer) const {
  if (const auto rejection = guard_.check_sender(headers)) return rejected(*rejection);
  {
    std::lock_guard lock(attempts_mutex_);
    if (!attempts_.allow(peer, now_ms()))
      return json_error(http::status::too_many_requests,
                        "Too many pairing attempts from this address; wait a minute.");
  }
  const json body = json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
  const auto code = body.is_object() ? body.find("code") : body.end();
  const auto name = body.is_object() ? body.find("name") : body.end();
  if (!body.is_object() || code == body.end() || name == body.end() || !code->is_string() ||
      !name->is_string())
    return json_error(http::status::bad_request,
                      R"(the body must be a JSON object with "code" and "name" as strings)");
  const auto valid_name = device_name(name->get<std::string>());
  if (!valid_name)
    return json_error(http::status::bad_request,
                      "the name must be 1 to 40 characters on one line, none of them a control, bidi or "
                      "zero-width character");
  if (devices_.full())
    return json_error(http::status::conflict,
                      std::to_string(DeviceRegistry::kMaxDevices) +
                          " devices are paired already; remove one first");
  const CodeVerdict verdict = pairing_.redeem(code->get<std::string>());
  if (verdict != CodeVerdict::accepted) return json_error(http::status::forbidden, refusal_of(verdict));
  const auto paired = devices_.add(*valid_name, now_ms());
  return reply(http::status::created, {{"token", paired.token}, {"id", paired.id}});
}

HttpResponse DevicesApi::list(const ChangeRequestHeaders& headers) const {
  if (const auto rejection = guard_.check_access(headers)) return rejected(*rejection);
  const auto asking = guard_.device_of(headers.authorization);
  json devices = json::array();
  for (const DeviceRecord& device : devices_.list()) {
    devices.push_back({{"id", device.id},
                       {"name", device.name},
                       {"paired", iso_utc(device.paired_ms)},
                       {"last_seen", iso_utc(device.last_seen_ms)},
                       {"this_device", asking == device.id}});
  }
  return reply(http::status::ok,
               {{"devices", devices}, {"pairing_open_until", iso_utc(pairing_.open_until())}});
}

HttpResponse DevicesApi::remove(const std::string& id, const ChangeRequestHeaders& headers) const {
  if (const auto rejection = guard_.check(headers)) return rejected(*rejection);
  try {
    if (!devices_.remove(id)) return json_error(http::status::not_found, "no such device");
  } catch (const FileReplacementError& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the token file could not be replaced, nothing was changed: ") + e.what());
  }
  HttpResponse response{http::status::no_content, 11};
  return response;
}

HttpResponse DevicesApi::reopen(const ChangeRequestHeaders& headers) const {
  if (const auto rejection = guard_.check(headers)) return rejected(*rejection);
  const auto until = pairing_.reopen();
  if (!until)
    return json_error(http::status::conflict,
                      "only this machine reaches the service: queue-service pair ADDRESS lets "
                      "other devices in first");
  return reply(http::status::ok, {{"pairing_open_until", iso_utc(until)}});
}

}  // namespace queue_service
