/*
 * Turns a request's headers, its route's caller class and whether it came from this machine into
 * an admission or a refusal with an HTTP status. The checks in judge run in a fixed order: Host,
 * body type, Origin, and last the caller with its token. A request refused earlier therefore does
 * not reach the registry, and no device is noted as seen for it. The origins that count as the
 * service's own are built once, in the constructor.
 */
#include "access/gate.h"

#include "http/trimmed.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace queue_service {
namespace {

std::string lowercase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Cuts parameters off first: "Application/JSON; charset=utf-8" is compared as "application/json".
// `expected` must be lower case, as only the header's side is folded.
bool is_media_type(std::string_view content_type, std::string_view expected) {
  return lowercase(trimmed(content_type.substr(0, content_type.find(';')))) == expected;
}

std::string origin_of(std::string_view host, int port) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string origin = "http://";
  origin += host;
  if (port != 80) {
    origin += ':';
    origin += std::to_string(port);
  }
  return origin;
}

std::optional<std::string_view> bearer_credentials(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  // The scheme matches in any case, but the token keeps its own. A header no longer than "bearer "
  // holds no token and counts as none given.
  if (authorization.size() <= scheme.size() ||
      lowercase(authorization.substr(0, scheme.size())) != scheme)
    return std::nullopt;
  return trimmed(authorization.substr(scheme.size()));
}

}  // namespace

Gate::Gate(const ListenAddress& bound, HostRule hosts, DeviceRegistry& devices)
    : hosts_(std::move(hosts)), origin_is_request_host_(bound.is_wildcard()), devices_(devices) {
  // A page on loopback may have been opened under any of these names, and the browser sends the
  // one it was opened with.
  if (bound.is_loopback()) {
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"})
      own_origins_.push_back(origin_of(host, bound.port));
  }
  own_origins_.push_back(origin_of(bound.host_for_url(), bound.port));
}

std::variant<Admission, Rejection> Gate::judge(const GateHeaders& request, Caller caller,
                                               bool from_this_machine) const {
  if (request.host && !hosts_.allows(*request.host)) return Rejection{421, hosts_.refusal()};
  if (request.changes &&
      !(request.content_type && is_media_type(*request.content_type, request.body_type)))
    return Rejection{415, "changes must be sent with Content-Type: " + std::string(request.body_type)};
  // A request without an Origin header passes this check, as programs other than browsers seldom
  // send one.
  if (request.origin && !is_own_origin(*request.origin, request.host))
    return Rejection{403, "pages from another origin may not use this service"};
  switch (caller) {
    case Caller::anyone: return Admission{};
    case Caller::this_machine:
      if (from_this_machine) return Admission{};
      return Rejection{403, "only this machine may do this"};
    case Caller::reader:
      if (from_this_machine) return Admission{};
      break;
    case Caller::device: break;
  }
  // Asked even when no token is needed, so that a token sent anyway still names its device in the
  // admission. A reader on this machine has returned above and is admitted without a device.
  auto device = device_of(request.authorization);
  if (device || !devices_.needs_token()) return Admission{std::move(device)};
  if (caller == Caller::reader)
    return Rejection{401, "from another machine this needs the service's bearer token "
                          "(Authorization: Bearer ...)"};
  return Rejection{401, "changes need the service's bearer token (Authorization: Bearer ...)"};
}

bool Gate::is_own_origin(std::string_view origin, std::optional<std::string_view> host) const {
  const std::string normalized = lowercase(origin);
  if (std::find(own_origins_.begin(), own_origins_.end(), normalized) != own_origins_.end())
    return true;
  return origin_is_request_host_ && host && normalized == "http://" + lowercase(*host);
}

std::optional<std::string> Gate::device_of(std::optional<std::string_view> authorization) const {
  const auto given = authorization ? bearer_credentials(*authorization) : std::nullopt;
  if (!given) return std::nullopt;
  return devices_.identify(*given, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
}

}  // namespace queue_service
