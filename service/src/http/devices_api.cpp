/*
 * Turns HTTP calls about paired devices into calls on the device registry and the pairing state,
 * and their results into JSON. To pair, a device sends a code and a name; the attempt limit, the
 * body checks and the check for room all come before the code is redeemed, and only then does the
 * registry add the device and give its token and id. The other calls list or remove devices,
 * reopen pairing, prove the file token and tell a client how it gets in. The attempt counter is
 * guarded here by its own mutex.
 */
#include "http/devices_api.h"

#include "access/device_name.h"
#include "store/file_replacement.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

namespace queue_service {
namespace {

using nlohmann::json;

constexpr std::size_t kMinChallenge = 16;
constexpr std::size_t kMaxChallenge = 256;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// None becomes JSON null. Milliseconds are cut off, not rounded: 1999 gives 1970-01-01T00:00:01Z.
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
  // dump() throws on a string that is not valid UTF-8, so whatever goes into a body must be.
  response.body() = body.dump();
  return response;
}

const char* refusal_of(CodeVerdict verdict) {
  switch (verdict) {
    case CodeVerdict::used: return "This pairing code was already used.";
    case CodeVerdict::expired: return "This pairing code has expired.";
    // An accepted code never gets here from pair_device; it is listed so that the switch names
    // each verdict without a default.
    case CodeVerdict::wrong:
    case CodeVerdict::accepted: break;
  }
  return "This pairing code is not valid.";
}

}  // namespace

DevicesApi::DevicesApi(DeviceRegistry& devices, Pairing& pairing)
    : devices_(devices), pairing_(pairing) {}

// The code is the proof, so no token; every attempt counts toward the address's share and
// everyone's.
HttpResponse DevicesApi::pair_device(const Call& call) const {
  AttemptVerdict attempt;
  {
    // Held for the counter alone: parsing, redeeming and adding run outside it. Counting comes
    // before the body is read, so a malformed request uses up an attempt too.
    std::lock_guard lock(attempts_mutex_);
    attempt = attempts_.allow(call.peer, now_ms());
  }
  if (attempt != AttemptVerdict::allowed)
    return json_error(http::status::too_many_requests,
                      attempt == AttemptVerdict::address_spent
                          ? "Too many pairing attempts from this address; wait a minute."
                          : "Too many pairing attempts from all addresses; wait a minute.");
  // Text that is no JSON gives a discarded value instead of an exception; is_object() is false for
  // it, so it ends in the same 400 as a wrong shape.
  const json body = json::parse(call.request.body(), nullptr, /*allow_exceptions=*/false);
  const auto code = body.is_object() ? body.find("code") : body.end();
  const auto name = body.is_object() ? body.find("name") : body.end();
  if (!body.is_object() || code == body.end() || name == body.end() || !code->is_string() ||
      !name->is_string())
    return json_error(http::status::bad_request,
                      R"(the body must be a JSON object with "code" and "name" as strings)");
  // The name and the room for one more device are checked before redeem(), so that a refusal on
  // either leaves the code unspent.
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

HttpResponse DevicesApi::prove_token(const Call& call) const {
  const json body = json::parse(call.request.body(), nullptr, /*allow_exceptions=*/false);
  const auto challenge = body.is_object() ? body.find("challenge") : body.end();
  // The order matters: end() must not be dereferenced, and get_ref throws on a value that is not a
  // string. The size is in bytes, so eight two-byte letters are enough.
  if (challenge == body.end() || !challenge->is_string() ||
      challenge->get_ref<const std::string&>().size() < kMinChallenge ||
      challenge->get_ref<const std::string&>().size() > kMaxChallenge)
    return json_error(http::status::bad_request,
                      R"(the body must be a JSON object with "challenge" as a string of 16 to 256 bytes)");
  const auto proof = devices_.prove_file_token(challenge->get<std::string>());
  // Having no proof to give is still a 200, with "proof" null; 400 is kept for a bad challenge.
  return reply(http::status::ok, {{"proof", proof ? json(hex_of(*proof)) : json(nullptr)}});
}

HttpResponse DevicesApi::list(const Call& call) const {
  // Made an array at once, so that no devices gives [] and not null.
  json devices = json::array();
  for (const DeviceRecord& device : devices_.list()) {
    devices.push_back({{"id", device.id},
                       {"name", device.name},
                       {"paired", iso_utc(device.paired_ms)},
                       {"last_seen", iso_utc(device.last_seen_ms)},
                       {"this_device", call.device == device.id}});
  }
  return reply(http::status::ok,
               {{"devices", devices}, {"pairing_open_until", iso_utc(pairing_.open_until())}});
}

HttpResponse DevicesApi::remove(const Call& call) const {
  try {
    // False means the id is unknown and gives 404; a failed replacement of the token file arrives
    // as an exception and gives 503.
    if (!devices_.remove(call.argument)) return json_error(http::status::not_found, "no such device");
  } catch (const FileReplacementError& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the token file could not be replaced, nothing was changed: ") + e.what());
  }
  HttpResponse response{http::status::no_content, 11};
  return response;
}

HttpResponse DevicesApi::reopen() const {
  const auto until = pairing_.reopen();
  if (!until)
    return json_error(http::status::conflict,
                      "only this machine reaches the service: queue-service pair ADDRESS lets "
                      "other devices in first");
  return reply(http::status::ok, {{"pairing_open_until", iso_utc(until)}});
}

HttpResponse DevicesApi::access() const {
  // Whether a token is needed is asked first, so a service that needs none answers "open" even if
  // it could pair devices.
  const char* way_in = !devices_.needs_token() ? "open" : pairing_.pairs_devices() ? "pairing" : "token";
  return reply(http::status::ok, {{"way_in", way_in}});
}

}  // namespace queue_service
