/*
 * Answers the calls on the queue: reading it, changing it, undoing a change, the printer's state
 * and the staff page. Changes by order number go through handle_change, which settles and checks
 * the number before the store is called, and then through reply_to_change, which turns the store's
 * outcome into a status and a message. An undo names a change instead of an order, so it checks
 * its own body and joins at reply_to_change. Reads take one snapshot of the store, write it as
 * JSON and may append a member to the finished text.
 */
#include "http/queue_api.h"

#include "staff_page.h"
#include "store/order_number.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

namespace queue_service {
namespace {

using nlohmann::json;

// The 11 is Beast's way of writing HTTP/1.1.
HttpResponse reply(http::status status, const json& body) {
  HttpResponse response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = body.dump();
  return response;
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
  // Conflicts are requests that were well formed but do not fit the state of the queue or of the
  // change; they share status 409 and differ in their message.
  const auto conflict = [](const std::string& message) {
    return json_error(http::status::conflict, message);
  };
  // There is no default case: a value that none of the cases takes falls through to the 500 at the
  // end.
  switch (outcome.result) {
    case ChangeResult::Applied:
      // "change" carries the same member name that undo reads, so a client can send the number
      // back to undo this change.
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

// Numbers come from the body's "number" member, or from the path when it carries one; a
// change by path may come with no body at all, otherwise the body is one JSON object.
using Change = std::function<ChangeOutcome(const std::string& number)>;

HttpResponse handle_change(const Change& change, const HttpRequest& request,
                           std::string_view number_in_path, http::status applied_status,
                           std::chrono::milliseconds undo_window) {
  json body = json::object();
  // With a number in the path and no body, `body` stays the empty object and parsing is skipped,
  // since empty text is not valid JSON. A body that did come is checked even though its number
  // will not be used.
  if (number_in_path.empty() || !request.body().empty()) {
    // Without exceptions, broken text yields a discarded value that is no object, so it gets the
    // same 400 as an array or a bare string.
    body = json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
    if (!body.is_object())
      return json_error(http::status::bad_request, "the body must be a JSON object");
  }
  // The number in the path wins; a "number" in the body is then ignored, whatever its type.
  std::string number(number_in_path);
  if (number.empty()) {
    const auto member = body.find("number");
    if (member == body.end() || !member->is_string())
      return json_error(http::status::bad_request, "the body needs \"number\" as a string");
    number = member->get<std::string>();
  }
  // Numbers from the path and from the body both pass here, before the store sees them and before
  // they are put into a message.
  if (!is_valid_order_number(number))
    return json_error(http::status::bad_request, kOrderNumberRule);
  return reply_to_change(change(number), number, applied_status, undo_window);
}

}  // namespace

HttpResponse staff_page() {
  HttpResponse response{http::status::ok, 11};
  // Everything the page needs is inline; nothing may come from elsewhere, nor may another
  // site frame it to trick a tap.
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
               "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
               "frame-ancestors 'none'");
  response.set(http::field::content_type, "text/html; charset=utf-8");
  // Copied by length, so the page needs no terminating zero.
  response.body().assign(kStaffPage.data(), kStaffPage.size());
  return response;
}

std::string queue_document(const QueueSnapshot& queue) {
  // This json type keeps its members sorted by name, so the text reads done, estimate, version,
  // wait, whatever the order here.
  json document{{"wait", queue.wait}, {"done", queue.done}, {"version", queue.version}};
  if (queue.estimate)
    document["estimate"] = {{"low", queue.estimate->low_s}, {"high", queue.estimate->high_s}};
  return document.dump();
}

// Works on the text to spare a second parse: the closing brace is taken off and put back after the
// new member. `document` must end in its brace and hold a member already, since a comma is always
// written: {"a":1} with "b" and 2 becomes {"a":1,"b":2}. Neither `name` nor `value` is escaped.
void add_member(std::string& document, std::string_view name, const std::string& value) {
  if (value.empty()) return;
  document.pop_back();
  document += ",\"" + std::string(name) + "\":" + value + "}";
}

QueueApi::QueueApi(QueueStore& store, BoardReads& board_reads, const TapStatus& tap,
                   const Pairing& pairing)
    : store_(store), board_reads_(board_reads), tap_(tap), pairing_(pairing) {}

HttpResponse QueueApi::queue(const Call& call) const {
  HttpResponse response{http::status::ok, 11};
  // Labelled as text so that boards which mishandle JSON-labelled answers still read it.
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  // The one snapshot serves both the note and the answer, so the version noted for the board is
  // the version it is sent.
  const QueueSnapshot queue = store_.snapshot();
  // The time noted is wall-clock milliseconds since the epoch, not a steady clock's.
  if (call.board != BoardCall::not_board)
    board_reads_.note(queue.version, std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  // The document has wait, done and version even for an empty queue, so add_member's comma has
  // something to follow.
  response.body() = queue_document(queue);
  // The setup card's code is a secret for the board's eyes only.
  if (call.from_this_machine)
    add_member(response.body(), "setup", pairing_.setup_member().value_or(""));
  return response;
}

HttpResponse QueueApi::add(const Call& call) const {
  // The empty path number makes handle_change insist on a body with "number"; success is 201 here,
  // 200 for the other changes.
  return handle_change([this](const std::string& n) { return store_.add(n); }, call.request, {},
                       http::status::created, store_.undo_window());
}

HttpResponse QueueApi::mark_ready(const Call& call) const {
  // An empty argument, as a pattern without a slot gives, sends handle_change to the body for the
  // number.
  return handle_change([this](const std::string& n) { return store_.mark_ready(n); }, call.request,
                       call.argument, http::status::ok, store_.undo_window());
}

HttpResponse QueueApi::remove(const Call& call) const {
  return handle_change([this](const std::string& n) { return store_.remove(n); }, call.request,
                       call.argument, http::status::ok, store_.undo_window());
}

// {"change": ID} with a positive integer ID.
HttpResponse QueueApi::undo(const Call& call) const {
  const json body = json::parse(call.request.body(), nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return json_error(http::status::bad_request, "the body must be a JSON object");
  const auto member = body.find("change");
  // The type is tested before the value is read, because get would throw on a string. 1.0 parses
  // as a floating-point number and is refused, as 0 is; integers too large for 64 signed bits are
  // refused too.
  if (member == body.end() || !member->is_number_integer() || member->get<std::int64_t>() <= 0)
    return json_error(http::status::bad_request, "the body needs \"change\" as a positive integer");
  const ChangeOutcome outcome = store_.undo(member->get<std::int64_t>());
  // The order's number comes from the outcome, as the request has none. No window is passed, so
  // "undo_ms" is 0: an undo cannot itself be undone.
  return reply_to_change(outcome, outcome.number, http::status::ok);
}

// A ticket's text may name a customer: its route is read as the owner's figures are.
HttpResponse QueueApi::printer() const {
  HttpResponse response{http::status::ok, 11};
  response.set(http::field::content_type, "application/json");
  // The tap's text goes out as it stands, so it has to be complete JSON already.
  response.body() = tap_.json();
  return response;
}

}  // namespace queue_service
