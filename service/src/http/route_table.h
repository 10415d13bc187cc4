#pragma once

#include "access/gate.h"
#include "http/http_message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace queue_service {

// Requests are a few dozen bytes; a route that takes a file says how large.
inline constexpr std::size_t kMaxBodyBytes = 4096;

// The board's own requests say so in this header: "queue", or "queue, settings" from a board
// that follows the staff page's settings. Any other program on this machine may read the
// queue too, and only the board's reads tell whether the board keeps up.
inline constexpr std::string_view kBoardHeader = "X-Order-Board";

enum class BoardCall { not_board, board, board_following_settings };

// What a request says of its sender; believed only from this machine.
BoardCall board_call(const HttpRequest& request, bool from_this_machine);

// A request that passed the gate, as its handler sees it.
struct Call {
  const HttpRequest& request;
  std::string_view argument;       // what the route's "{}" stood for; empty without one
  const std::string& peer;         // the address it came from
  bool from_this_machine = false;  // 127.0.0.1 or ::1, where the board runs
  BoardCall board = BoardCall::not_board;
  std::optional<std::string> device;  // the paired device whose token it carries
  // Where the body went, for a route that takes it into a file; the handler then owns it.
  const std::filesystem::path* body_file = nullptr;
};

// Takes a route's body into a file as it comes, for files too large to hold in memory.
class FileIntake {
 public:
  virtual ~FileIntake() = default;
  // Once the header has passed the gate: the file to write a body of `length` bytes to, or
  // the answer that refuses it now.
  virtual std::variant<std::filesystem::path, HttpResponse> open_intake(
      std::uint64_t length) const = 0;
  // The body did not come whole: the file goes.
  virtual void drop_intake() const = 0;
};

using Handler = std::function<HttpResponse(const Call&)>;

struct Route {
  http::verb method;
  std::string_view pattern;  // a path; "{}" stands for one segment, at most once
  Caller caller;
  // Empty for the event stream, which takes the connection over.
  Handler handler;
  std::string_view body_type = "application/json";
  std::size_t max_body = kMaxBodyBytes;
  // Set when the body goes to a file rather than memory; it must outlive the table.
  const FileIntake* file_body = nullptr;
};

// Finds a request's route, has the gate judge it once, then runs its handler. Every failure
// is a one-line JSON error.
class RouteTable {
 public:
  // `gate` must outlive the table.
  RouteTable(std::vector<Route> routes, const Gate& gate);

  // The answer to a whole request whose target was decoded to `path`; may wait for the
  // database. None when the request passed the gate for the event stream.
  std::optional<HttpResponse> answer(const HttpRequest& request, const std::string& path,
                                     const std::string& peer, bool from_this_machine,
                                     const std::filesystem::path* body_file = nullptr) const;
  // The intake of a route whose body goes to a file; none for the others.
  const FileIntake* file_intake(http::verb method, std::string_view path) const;
  // For such a route, once its header is in: the gate's judgement, then the intake's file
  // for the length that the header declared.
  std::variant<std::filesystem::path, HttpResponse> open_file_body(
      const HttpRequest& header, const std::string& path, bool from_this_machine,
      std::optional<std::uint64_t> length) const;
  // How large a body the route of `method` and `path` takes; known once the header is in.
  std::size_t max_body(http::verb method, std::string_view path) const;
  std::size_t largest_body() const { return largest_body_; }

 private:
  const Route* find(http::verb method, std::string_view path, std::string_view& argument,
                    std::string& allow) const;
  std::optional<HttpResponse> dispatch(const HttpRequest& request, const std::string& path,
                                       const std::string& peer, bool from_this_machine,
                                       const std::filesystem::path* body_file) const;
  std::variant<Admission, Rejection> judge(const HttpRequest& request, const Route& route,
                                           bool from_this_machine) const;

  std::vector<Route> routes_;
  std::size_t largest_body_ = kMaxBodyBytes;
  const Gate& gate_;
};

}  // namespace queue_service
