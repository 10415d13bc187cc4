#include "queue_api.h"

#include "log_line.h"
#include "order_number.h"
#include "staff_page.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace queue_service {
namespace {

using nlohmann::json;

// Requests are a few dozen bytes; anything much larger is not one of ours.
constexpr std::size_t kMaxBodyBytes = 4096;
// Boards, staff tablets and tills together stay well below this many connections at once.
constexpr std::size_t kWorkers = 16;

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& message) {
  reply(res, status, {{"error", message}});
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  const auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

ChangeRequestHeaders change_headers(const httplib::Request& req) {
  return {header(req, "Content-Type"), header(req, "Origin"), header(req, "Host"),
          header(req, "Authorization")};
}

void reply_to_change(httplib::Response& res, ChangeResult result, const std::string& number,
                     int applied_status, const char* state) {
  switch (result) {
    case ChangeResult::Applied:
      return reply(res, applied_status, {{"number", number}, {"state", state}});
    case ChangeResult::NotFound:
      return reply_error(res, 404, "order " + number + " is not in the queue");
    case ChangeResult::AlreadyInQueue:
      return reply_error(res, 409, "order " + number + " is already in the queue");
    case ChangeResult::AlreadyReady:
      return reply_error(res, 409, "order " + number + " is already ready");
    case ChangeResult::QueueFull:
      return reply_error(res, 409, "the queue is full (" + std::to_string(QueueStore::kMaxOrders) +
                                       " orders); remove some first");
  }
}

// Checks the body, then hands the order number to `change`. Numbers come from the body's
// "number" member, or from the path when the route captures one.
using Change = std::function<void(const std::string& number, httplib::Response&)>;

void handle_change(const Change& change, const httplib::Request& req, const std::string& raw_body,
                   httplib::Response& res) {
  const bool number_in_path = req.matches.size() > 1;
  // Path-only changes may come with no body at all; otherwise it is one JSON object.
  json body = json::object();
  if (!number_in_path || !raw_body.empty()) {
    body = json::parse(raw_body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) return reply_error(res, 400, "the body must be a JSON object");
  }

  std::string number;
  if (number_in_path) {
    number = req.matches[1].str();
  } else {
    const auto member = body.find("number");
    if (member == body.end() || !member->is_string())
      return reply_error(res, 400, "the body needs \"number\" as a string");
    number = member->get<std::string>();
  }
  if (!is_valid_order_number(number)) return reply_error(res, 400, std::string(kOrderNumberRule));
  change(number, res);
}

bool reply_if_refused(const ChangeGuard& guard, const httplib::Request& req,
                      httplib::Response& res) {
  const auto rejection = guard.check(change_headers(req));
  if (rejection) reply_error(res, rejection->status, rejection->message);
  return rejection.has_value();
}

// httplib 0.11 waits for the connection to close when a POST has neither Content-Length nor
// chunked encoding, although such a request has no body; reading it here avoids the stall.
httplib::Server::HandlerWithContentReader post_change(const ChangeGuard& guard, Change change) {
  return [&guard, change = std::move(change)](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
    std::string body;
    bool body_read = true;
    if (req.is_multipart_form_data()) {
      body_read = false;  // httplib would parse it as form fields; its type is refused below
    } else if (req.has_header("Content-Length") ||
               req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) {
      body_read = reader([&body](const char* data, std::size_t length) {
        body.append(data, length);
        return body.size() <= kMaxBodyBytes;
      });
    }
    if (!body_read) res.set_header("Connection", "close");  // the rest is still on the wire
    if (reply_if_refused(guard, req, res)) return;
    if (!body_read) return reply_error(res, 413, "the request body is too large");
    handle_change(change, req, body, res);
  };
}

httplib::Server::Handler delete_change(const ChangeGuard& guard, Change change) {
  return [&guard, change = std::move(change)](const httplib::Request& req, httplib::Response& res) {
    if (!reply_if_refused(guard, req, res)) handle_change(change, req, req.body, res);
  };
}

std::string error_message_of(const httplib::Response& res) {
  const json body = json::parse(res.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string())
    return body["error"].get<std::string>();
  return {};
}

}  // namespace

void serve_queue_api(httplib::Server& server, QueueStore& store, const ChangeGuard& guard) {
  server.set_payload_max_length(kMaxBodyBytes);
  // An idle connection holds a worker thread and delays shutdown until it times out; the
  // board polls far less often than this, so keep-alive only serves bursts.
  server.set_keep_alive_timeout(1);
  // httplib serves each connection on one worker for its whole keep-alive; with fewer workers
  // than clients, a new connection waits until another one ends.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});

  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    // Everything the page needs is inline; nothing may come from elsewhere, nor may another
    // site frame it to trick a tap.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'none'");
    res.set_content(kStaffPage.data(), kStaffPage.size(), "text/html; charset=utf-8");
  });

  server.Get("/api/v1/queue", [&store](const httplib::Request&, httplib::Response& res) {
    const QueueSnapshot queue = store.snapshot();
    // Labelled as text so that boards which mishandle JSON-labelled answers still read it.
    res.set_content(json{{"wait", queue.wait}, {"done", queue.done}}.dump(),
                    "text/plain; charset=utf-8");
  });

  server.Post("/api/v1/orders",
              post_change(guard, [&store](const std::string& number, httplib::Response& res) {
                reply_to_change(res, store.add(number), number, 201, "wait");
              }));
  server.Post(R"(/api/v1/orders/([^/]+)/ready)",
              post_change(guard, [&store](const std::string& number, httplib::Response& res) {
                reply_to_change(res, store.mark_ready(number), number, 200, "done");
              }));
  server.Delete(R"(/api/v1/orders/([^/]+))",
                delete_change(guard, [&store](const std::string& number, httplib::Response& res) {
                  reply_to_change(res, store.remove(number), number, 200, "removed");
                }));

  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
        // The logger writes the one line for the answer.
        try {
          std::rethrow_exception(error);
        } catch (const StoreUnavailable& e) {
          reply_error(res, 503, std::string("the queue is unavailable: ") + e.what());
        } catch (const std::exception& e) {
          reply_error(res, 500, std::string("internal error, nothing was changed: ") + e.what());
        } catch (...) {
          reply_error(res, 500, "internal error, nothing was changed: unknown failure");
        }
      });

  // Failures that no handler answered (unknown path, body too large, malformed request).
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        reply_error(res, res.status,
                    res.status == 404   ? "no such endpoint"
                    : res.status == 413 ? "the request body is too large"
                                        : "the request could not be understood");
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    if (res.status < 400) return;
    log_line(std::to_string(res.status) + " " + req.method + " " + req.path + ": " +
             error_message_of(res));
  });
}

}  // namespace queue_service
