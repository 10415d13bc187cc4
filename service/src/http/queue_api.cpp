#include "http/queue_api.h"

#include "http/reader_check.h"
#include "http/settings_api.h"
#include "staff_page.h"
#include "store/order_number.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace queue_service {
namespace {

using nlohmann::json;

constexpr std::string_view kOrdersPath = "/api/v1/orders";
constexpr std::string_view kUndoPath = "/api/v1/undo";

HttpResponse reply(http::status status, const json& body) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = body.dump();
  return response;
}

std::optional<std::string_view> header(const HttpRequest& request, http::field name) {
  const auto it = request.find(name);
  if (it == request.end()) return std::nullopt;
  return it->value();
}

ChangeRequestHeaders change_headers(const HttpRequest& request) {
  return {header(request, http::field::content_type), header(request, http::field::origin),
          header(request, http::field::host), header(request, http::field::authorization)};
}

const char* state_name(OrderState state) {
  switch (state) {
    case OrderState::Waiting: return "wait";
    case OrderState::Ready: return "done";
    case OrderState::Absent: break;
  }
  return "removed";
}

// `undo_window` tells the staff page how long to offer undo; zero for changes it cannot undo.
HttpResponse reply_to_change(const ChangeOutcome& outcome, const std::string& number,
                             http::status applied_status,
                             std::chrono::milliseconds undo_window = {}) {
  const auto conflict = [](const std::string& message) {
    return json_error(http::status::conflict, message);
  };
  switch (outcome.result) {
    case ChangeResult::Applied:
      return reply(applied_status, {{"number", number},
                                    {"state", state_name(outcome.state)},
                                    {"change", outcome.change},
                                    {"undo_ms", undo_window.count()}});
    case ChangeResult::NotFound:
      return json_error(http::status::not_found, "order " + number + " is not in the queue");
    case ChangeResult::AlreadyInQueue: return conflict("order " + number + " is already in the queue");
    case ChangeResult::AlreadyReady: return conflict("order " + number + " is already ready");
    case ChangeResult::QueueFull:
      return conflict("the queue is full (" + std::to_string(QueueStore::kMaxOrders) +
                      " orders); remove some first");
    case ChangeResult::UnknownChange:
      return json_error(http::status::not_found, "no such change");
    case ChangeResult::UndoTooLate:
      return conflict("too late to undo that change; change the order again instead");
    case ChangeResult::ChangedSince:
      return conflict("order " + number + " was changed since; undo the latest change first");
    case ChangeResult::AlreadyUndone: return conflict("that change was already undone");
    case ChangeResult::NotUndoable: return conflict("an undo cannot be undone");
  }
  return json_error(http::status::internal_server_error, "unknown change result");
}

// {"change": ID} with a positive integer ID.
HttpResponse handle_undo(QueueStore& store, const HttpRequest& request) {
  const json body = json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return json_error(http::status::bad_request, "the body must be a JSON object");
  const auto member = body.find("change");
  if (member == body.end() || !member->is_number_integer() || member->get<std::int64_t>() <= 0)
    return json_error(http::status::bad_request, "the body needs \"change\" as a positive integer");
  const ChangeOutcome outcome = store.undo(member->get<std::int64_t>());
  return reply_to_change(outcome, outcome.number, http::status::ok);
}

// Numbers come from the body's "number" member, or from the path when it carries one; a
// change by path may come with no body at all, otherwise the body is one JSON object.
using Change = std::function<HttpResponse(const std::string& number)>;

HttpResponse handle_change(const Change& change, const HttpRequest& request,
                           std::optional<std::string> number_in_path) {
  json body = json::object();
  if (!number_in_path || !request.body().empty()) {
    body = json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
    if (!body.is_object())
      return json_error(http::status::bad_request, "the body must be a JSON object");
  }
  std::string number;
  if (number_in_path) {
    number = std::move(*number_in_path);
  } else {
    const auto member = body.find("number");
    if (member == body.end() || !member->is_string())
      return json_error(http::status::bad_request, "the body needs \"number\" as a string");
    number = member->get<std::string>();
  }
  if (!is_valid_order_number(number))
    return json_error(http::status::bad_request, kOrderNumberRule);
  return change(number);
}

HttpResponse staff_page() {
  HttpResponse response{http::status::ok, 11};
  // Everything the page needs is inline; nothing may come from elsewhere, nor may another
  // site frame it to trick a tap.
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
               "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
               "frame-ancestors 'none'");
  response.set(http::field::content_type, "text/html; charset=utf-8");
  response.body().assign(kStaffPage.data(), kStaffPage.size());
  return response;
}

// "/api/v1/orders/NUMBER" + suffix -> NUMBER, which holds no further slash.
std::optional<std::string> number_in(std::string_view path, std::string_view suffix) {
  if (!path.starts_with(kOrdersPath) || !path.ends_with(suffix)) return std::nullopt;
  path.remove_prefix(kOrdersPath.size());
  path.remove_suffix(suffix.size());
  if (path.size() < 2 || path.front() != '/' || path.find('/', 1) != std::string_view::npos)
    return std::nullopt;
  return std::string(path.substr(1));
}

}  // namespace

std::string queue_document(const QueueSnapshot& queue) {
  json document{{"wait", queue.wait}, {"done", queue.done}, {"version", queue.version}};
  if (queue.estimate)
    document["estimate"] = {{"low", queue.estimate->low_s}, {"high", queue.estimate->high_s}};
  return document.dump();
}

void add_member(std::string& document, std::string_view name, const std::string& value) {
  if (value.empty()) return;
  document.pop_back();
  document += ",\"" + std::string(name) + "\":" + value + "}";
}

QueueApi::QueueApi(QueueStore& store, const ChangeGuard& guard, BoardReads& board_reads,
                   const FiguresApi& figures, const TapStatus& tap, BoardSettingsStore& settings,
                   const DevicesApi& devices, const Pairing& pairing, const BackupApi& backup)
    : store_(store),
      guard_(guard),
      board_reads_(board_reads),
      figures_(figures),
      tap_(tap),
      settings_(settings),
      devices_(devices),
      pairing_(pairing),
      backup_(backup) {}

HttpResponse QueueApi::answer(const HttpRequest& request, const std::string& path,
                              bool from_this_machine, const std::string& peer) const {
  try {
    return route(request, path, from_this_machine, peer);
  } catch (const StoreUnavailable& e) {
    return json_error(http::status::service_unavailable,
                      std::string("the queue is unavailable: ") + e.what());
  } catch (const std::exception& e) {
    return json_error(http::status::internal_server_error,
                      std::string("internal error, nothing was changed: ") + e.what());
  }
}

HttpResponse QueueApi::route(const HttpRequest& request, const std::string& path,
                             bool from_this_machine, const std::string& peer) const {
  const http::verb method = request.method();
  if (method == http::verb::get && path == "/") return staff_page();
  if (method == http::verb::get && path == "/api/v1/queue") {
    HttpResponse response{http::status::ok, 11};
    // Labelled as text so that boards which mishandle JSON-labelled answers still read it.
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    const QueueSnapshot queue = store_.snapshot();
    if (from_this_machine)
      board_reads_.note(queue.version, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    response.body() = queue_document(queue);
    // The setup card's code is a secret for the board's eyes only.
    if (from_this_machine) add_member(response.body(), "setup", pairing_.setup_member().value_or(""));
    return response;
  }
  if (auto answer = backup_.answer(request, path, change_headers(request), from_this_machine))
    return std::move(*answer);
  if (path == kSettingsPath) return answer_settings(settings_, guard_, request, change_headers(request));
  if (auto answer = figures_.answer(request, path, from_this_machine)) return std::move(*answer);
  if (auto answer = devices_.answer(request, path, change_headers(request), peer))
    return std::move(*answer);
  if (method == http::verb::get && path == "/api/v1/printer") {
    // A ticket's text may name a customer: read as the owner's figures are.
    if (auto refusal = reader_refusal(guard_, request, from_this_machine)) return std::move(*refusal);
    HttpResponse response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = tap_.json();
    return response;
  }

  std::optional<std::string> number;
  Change change;
  if (method == http::verb::post && path == kOrdersPath) {
    change = [this](const std::string& n) {
      return reply_to_change(store_.add(n), n, http::status::created, store_.undo_window());
    };
  } else if (method == http::verb::post && (number = number_in(path, "/ready"))) {
    change = [this](const std::string& n) {
      return reply_to_change(store_.mark_ready(n), n, http::status::ok, store_.undo_window());
    };
  } else if (method == http::verb::delete_ && (number = number_in(path, ""))) {
    change = [this](const std::string& n) {
      return reply_to_change(store_.remove(n), n, http::status::ok, store_.undo_window());
    };
  } else if (!(method == http::verb::post && path == kUndoPath)) {
    return json_error(http::status::not_found, "no such endpoint");
  }
  if (const auto rejection = guard_.check(change_headers(request)))
    return json_error(static_cast<http::status>(rejection->status), rejection->message);
  if (!change) return handle_undo(store_, request);
  return handle_change(change, request, std::move(number));
}

}  // namespace queue_service
