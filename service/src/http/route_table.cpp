#include "http/route_table.h"

#include "store/queue_store.h"

#include <algorithm>

namespace queue_service {
namespace {

// The segment that "{}" in `pattern` stands for; none when `path` does not match.
std::optional<std::string_view> match(std::string_view pattern, std::string_view path) {
  const auto slot = pattern.find("{}");
  // An exact match gives an empty segment, which is not the same as no match.
  if (slot == std::string_view::npos)
    return pattern == path ? std::optional<std::string_view>(std::string_view{}) : std::nullopt;
  const std::string_view before = pattern.substr(0, slot);
  const std::string_view after = pattern.substr(slot + 2);
  // The path must be strictly longer than the fixed parts, so the slot is never empty and the two
  // parts cannot overlap. For "/a/{}/b", the path "/a/7/b" gives "7", while "/a//b" has just the 5
  // fixed characters and is refused.
  if (path.size() <= before.size() + after.size() || !path.starts_with(before) ||
      !path.ends_with(after))
    return std::nullopt;
  const std::string_view segment =
      path.substr(before.size(), path.size() - before.size() - after.size());
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  return segment;
}

// The view points into `request` and must not outlive it.
std::optional<std::string_view> header(const HttpRequest& request, http::field name) {
  const auto it = request.find(name);
  if (it == request.end()) return std::nullopt;
  return it->value();
}

GateHeaders gate_headers(const HttpRequest& request) {
  const http::verb method = request.method();
  // Whatever is not GET or HEAD counts as a change, unknown methods included.
  return {.changes = method != http::verb::get && method != http::verb::head,
          .host = header(request, http::field::host),
          .content_type = header(request, http::field::content_type),
          .origin = header(request, http::field::origin),
          .authorization = header(request, http::field::authorization)};
}

HttpResponse not_allowed(const std::string& allow) {
  HttpResponse response = json_error(http::status::method_not_allowed, "this takes " + allow + " only");
  response.set(http::field::allow, allow);
  return response;
}

}  // namespace

BoardCall board_call(const HttpRequest& request, bool from_this_machine) {
  const auto said = request.find(kBoardHeader);
  // The header counts only from this machine; from elsewhere it is ignored, not refused.
  if (!from_this_machine || said == request.end()) return BoardCall::not_board;
  return said->value().find("settings") == std::string_view::npos
             ? BoardCall::board
             : BoardCall::board_following_settings;
}

RouteTable::RouteTable(std::vector<Route> routes, const Gate& gate)
    : routes_(std::move(routes)), gate_(gate) {
  for (const Route& route : routes_) largest_body_ = std::max(largest_body_, route.max_body);
}

std::optional<HttpResponse> RouteTable::answer(const HttpRequest& request, const std::string& path,
                                               const std::string& peer,
                                               bool from_this_machine,
                                               const std::filesystem::path* body_file) const {
  try {
    return dispatch(request, path, peer, from_this_machine, body_file);
  } catch (const StoreUnavailable& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the queue is unavailable: ") + e.what());
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error,
                      std::string("internal error, nothing was changed: ") + e.what());
  }
}

// The first route that fits both path and method wins. Routes that fit the path alone add their
// method to `allow`, so a DELETE where GET and POST exist leaves "GET, POST". `allow` may hold
// something even when a route is returned, so it means something only with a null result.
// `argument` is a view into `path`.
const Route* RouteTable::find(http::verb method, std::string_view path, std::string_view& argument,
                              std::string& allow) const {
  for (const Route& route : routes_) {
    const auto matched = match(route.pattern, path);
    if (!matched) continue;
    if (route.method == method) {
      argument = *matched;
      return &route;
    }
    if (!allow.empty()) allow += ", ";
    allow += http::to_string(route.method);
  }
  return nullptr;
}

std::size_t RouteTable::max_body(http::verb method, std::string_view path) const {
  std::string_view argument;
  std::string allow;
  const Route* route = find(method, path, argument, allow);
  // Paths without a route get the general limit, so that their request can still be read and
  // answered with an error.
  return route ? route->max_body : kMaxBodyBytes;
}

const FileIntake* RouteTable::file_intake(http::verb method, std::string_view path) const {
  std::string_view argument;
  std::string allow;
  const Route* route = find(method, path, argument, allow);
  return route ? route->file_body : nullptr;
}

std::variant<std::filesystem::path, HttpResponse> RouteTable::open_file_body(
    const HttpRequest& header, const std::string& path, bool from_this_machine,
    std::optional<std::uint64_t> length) const {
  std::string_view argument;
  std::string allow;
  const Route* found = find(header.method(), path, argument, allow);
  if (!found || !found->file_body)
    return json_error(http::status::internal_server_error, "this route takes no file");
  // Judged before the body comes, so that no one without the right fills the disk.
  const auto judged = judge(header, *found, from_this_machine);
  if (const auto* rejection = std::get_if<Rejection>(&judged))
    return json_error(static_cast<http::status>(rejection->status), rejection->message);
  // Room for it is made, or refused, before it comes.
  if (!length)
    return json_error(http::status::length_required, "a file must be sent with its Content-Length");
  try {
    return found->file_body->open_intake(*length);
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error,
                      std::string("internal error, nothing was changed: ") + e.what());
  }
}

std::variant<Admission, Rejection> RouteTable::judge(const HttpRequest& request, const Route& route,
                                                     bool from_this_machine) const {
  GateHeaders headers = gate_headers(request);
  headers.body_type = route.body_type;
  return gate_.judge(headers, route.caller, from_this_machine);
}

std::optional<HttpResponse> RouteTable::dispatch(const HttpRequest& request,
                                                 const std::string& path, const std::string& peer,
                                                 bool from_this_machine,
                                                 const std::filesystem::path* body_file) const {
  std::string_view argument;
  std::string allow;
  const Route* found = find(request.method(), path, argument, allow);
  // A wrong address or method is told so only under our own name; what it sends is no change.
  if (!found) {
    GateHeaders headers = gate_headers(request);
    headers.changes = false;
    const auto judged = gate_.judge(headers, Caller::anyone, from_this_machine);
    if (const auto* rejection = std::get_if<Rejection>(&judged))
      return json_error(static_cast<http::status>(rejection->status), rejection->message);
    if (allow.empty()) return json_error(http::status::not_found, "no such endpoint");
    return not_allowed(allow);
  }
  auto judged = judge(request, *found, from_this_machine);
  if (const auto* rejection = std::get_if<Rejection>(&judged)) {
    if (body_file) found->file_body->drop_intake();
    return json_error(static_cast<http::status>(rejection->status), rejection->message);
  }
  if (!found->handler) return std::nullopt;
  const Call call{.request = request,
                  .argument = argument,
                  .peer = peer,
                  .from_this_machine = from_this_machine,
                  .board = board_call(request, from_this_machine),
                  .device = std::move(std::get<Admission>(judged).device),
                  .body_file = body_file};
  return found->handler(call);
}

}  // namespace queue_service
