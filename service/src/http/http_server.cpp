#include "http/http_server.h"

#include "http/ambiguous_header.h"
#include "http/logged_path.h"
#include "http/request_path.h"
#include "http/tcp_endpoint.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>

#include <array>
#include <optional>
#include <sstream>

namespace queue_service {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kMaxHeaderBytes = std::size_t{16} * 1024;
constexpr std::size_t kMaxHeaderFields = 100;
// Room for a whole request and a little of the next one.
constexpr std::size_t kMaxBufferedBytes = 4 * (kMaxHeaderBytes + kMaxBodyBytes);
// A file sent to a route that takes one may take this long to arrive, over a shop's Wi-Fi.
constexpr auto kUploadDeadline = std::chrono::seconds(120);
// A file taken to disk may be a whole system: 2 GiB in this time is 1.2 MB/s, which a
// tablet on a shop's Wi-Fi passes.
constexpr auto kFileDeadline = std::chrono::minutes(30);
// After a refusal, how long and how much of the rest of a request is still read before the
// close; reading it lets the client see the answer instead of a reset. A flood gets the reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = std::size_t{1024} * 1024;
// A connection refused at a cap is read only as far as it has come, and this far at most.
constexpr std::size_t kMaxRefusalReadBytes = std::size_t{64} * 1024;
// The first read of a request; a board's GET fits.
constexpr std::size_t kFirstReadBytes = 1024;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string seconds_text(std::chrono::milliseconds duration) {
  const auto tenths = duration.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

void set_common_headers(HttpResponse& response) {
  response.set("X-Content-Type-Options", "nosniff");
  response.set(http::field::cache_control, "no-store");
}

std::string refusal_answer(std::string_view message) {
  HttpResponse response = json_error(http::status::service_unavailable, message);
  set_common_headers(response);
  response.set(http::field::retry_after, "10");
  response.keep_alive(false);
  response.prepare_payload();
  std::ostringstream whole;
  whole << response;
  return whole.str();
}

}  // namespace

// One client connection: requests one after another, each within the request deadline.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), buffer_(kMaxBufferedBytes) {}
  ~Connection() {
    release_upload();
    drop_file_body();
  }

  void start(ConnectionPlace place, std::string peer) {
    place_ = std::move(place);
    peer_ = std::move(peer);
    read_request();
  }

  // Before start(), on the acceptor's strand. There is no room to wait for the request: what
  // has come of it is read, so that the close is no reset, and the answer goes out in one try.
  void refuse_at_once(const std::string& answer) {
    tcp::socket& socket = stream_.socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    for (std::size_t got = 0; !ec && got < kMaxRefusalReadBytes;)
      got += socket.read_some(net::buffer(discard_), ec);
    socket.write_some(net::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

  // Its place went to a newcomer; from any thread.
  void close_for_room() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

 private:
  void read_request() {
    release_upload();
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    // The parser weighs a declared length as the header comes: against the largest body of
    // any route here, and against the route's own once the header is in.
    parser_->body_limit(server_.routes_->largest_body());
    stream_.expires_after(server_.limits_.request_deadline);
    if (buffer_.size() > 0) return read_header();  // it came with the last one
    // Until its first bytes, the connection is idle: the first to go when room is needed.
    if (!place_.idle(true)) return stream_.close();
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                              self->buffer_.commit(got);
                              if (ec) return self->on_read_error(ec);
                              if (!self->place_.idle(false)) return self->stream_.close();
                              self->read_header();
                            });
  }

  void read_header() {
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read_error(ec);

    note_request_line();
    const HttpRequest& request = parser_->get();
    if (std::distance(request.begin(), request.end()) > std::ptrdiff_t{kMaxHeaderFields})
      return refuse(http::status::request_header_fields_too_large,
                    "the request has more than 100 header fields");
    if (const auto why = ambiguous_header(request); !why.empty())
      return refuse(http::status::bad_request, why);
    if (request.find(http::field::host) == request.end() && request.version() >= 11)
      return refuse(http::status::bad_request, "an HTTP/1.1 request needs a Host header");

    const std::size_t max_body = server_.routes_->max_body(request.method(), path_);
    if (parser_->content_length().value_or(0) > max_body)
      return refuse(http::status::payload_too_large, "the request body is too large");
    parser_->body_limit(max_body);
    if ((intake_ = server_.routes_->file_intake(request.method(), path_))) return open_file_body();
    if (max_body > kMaxBodyBytes) {
      // A file is held in memory whole until it is answered: one at a time.
      if (server_.upload_slot_->test_and_set())
        return refuse(http::status::service_unavailable,
                      "another file is being taken in; try again in a minute");
      upload_slot_ = server_.upload_slot_;
      stream_.expires_after(kUploadDeadline);
    }

    if (parser_->is_done()) return on_request();
    continue_then(&Connection::read_body);
  }

  // A client that asked to be told to go on gets that first.
  void continue_then(void (Connection::*read)()) {
    if (parser_ ? parser_->get()[http::field::expect] != "100-continue"
                : file_parser_->get()[http::field::expect] != "100-continue")
      return (this->*read)();
    net::async_write(stream_, net::buffer(kContinue),
                     [self = shared_from_this(), read](beast::error_code ec, std::size_t) {
                       if (!ec) ((*self).*read)();
                     });
  }

  // The gate judges the header before any of the body is taken, and the route says where
  // it goes; both may wait for the disk.
  void open_file_body() {
    const auto declared = parser_->content_length();
    const auto length = declared ? std::optional<std::uint64_t>(*declared) : std::nullopt;
    net::post(server_.answers_, [self = shared_from_this(), length] {
      auto opened = self->server_.routes_->open_file_body(self->parser_->get(), self->path_,
                                                          self->place_.board(), length);
      net::post(self->stream_.get_executor(), [self, opened = std::move(opened)]() mutable {
        if (auto* refusal = std::get_if<HttpResponse>(&opened))
          return self->send(std::move(*refusal), 11, false);
        self->take_file_body(std::get<std::filesystem::path>(std::move(opened)));
      });
    });
  }

  void take_file_body(std::filesystem::path path) {
    const bool done = parser_->is_done();
    file_parser_.emplace(std::move(*parser_));
    parser_.reset();
    body_file_ = std::move(path);
    beast::error_code ec;
    file_parser_->get().body().open(body_file_->c_str(), beast::file_mode::write, ec);
    if (ec) {
      drop_file_body();
      return send(json_error(http::status::insufficient_storage,
                             "the file cannot be written here: " + ec.message()),
                  11, false);
    }
    stream_.expires_after(kFileDeadline);
    if (done) return on_file_request();
    continue_then(&Connection::read_file_body);
  }

  void read_file_body() {
    http::async_read(stream_, buffer_, *file_parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->on_file_read_error(ec);
                       self->on_file_request();
                     });
  }

  void on_file_read_error(beast::error_code ec) {
    drop_file_body();
    if (ec == http::error::body_limit)
      return refuse(http::status::payload_too_large, "the request body is too large");
    if (ec == beast::error::timeout)
      return server_.refusals_.note(RefusalLog::Kind::request_cut_off,
                                    "closed a connection whose file did not arrive whole within " +
                                        seconds_text(kFileDeadline));
    if (ec == boost::system::errc::no_space_on_device)
      return refuse(http::status::insufficient_storage, "the disk is full; nothing was changed");
    if (ec.category() == beast::error_code(http::error::end_of_stream).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      refuse(http::status::bad_request, "the request could not be understood");
    // Otherwise the client hung up or the connection broke.
  }

  void on_file_request() {
    beast::error_code ignored;
    file_parser_->get().body().file().close(ignored);
    HttpRequest request(std::move(file_parser_->release().base()));
    file_parser_.reset();
    // From here the handler owns the file.
    answer(std::move(request), std::exchange(body_file_, std::nullopt));
  }

  // The body that did not arrive whole goes with its file.
  void drop_file_body() {
    if (!body_file_) return;
    body_file_.reset();
    if (file_parser_) {
      beast::error_code ignored;
      file_parser_->get().body().file().close(ignored);
    }
    intake_->drop_intake();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->on_read_error(ec);
                       self->on_request();
                     });
  }

  // For the log line of the answer.
  void release_upload() {
    if (upload_slot_) upload_slot_->clear();
    upload_slot_.reset();
  }

  void note_request_line() {
    const HttpRequest& request = parser_->get();
    method_ = std::string(request.method_string());
    path_ = request_path(request.target()).value_or(std::string(request.target()));
  }

  void on_read_error(beast::error_code ec) {
    note_request_line();  // the request line is known once it has come, even if no more
    if (ec == http::error::header_limit)
      return refuse(http::status::request_header_fields_too_large,
                    "the request's header is larger than 16 KiB");
    // A declared length over the limit is refused before any of the body is read.
    if (ec == http::error::body_limit)
      return refuse(http::status::payload_too_large, "the request body is too large");
    if (ec == beast::error::timeout) {
      // Idle keep-alive connections end this way too; only a started request is worth a line.
      if (parser_->got_some())
        server_.refusals_.note(RefusalLog::Kind::request_cut_off,
                               "closed a connection whose request did not arrive whole within " +
                                   seconds_text(server_.limits_.request_deadline));
      return;
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        !parser_->got_some() ||
        ec.category() != beast::error_code(http::error::end_of_stream).category())
      return;  // the client hung up or the connection broke
    refuse(http::status::bad_request, "the request could not be understood");
  }

  void on_request() { answer(parser_->release(), std::nullopt); }

  void answer(HttpRequest request, std::optional<std::filesystem::path> body_file) {
    const auto path = request_path(request.target());
    if (!path && body_file) intake_->drop_intake();
    if (!path)
      return send(json_error(http::status::bad_request, "the request target is not a path"),
                  request.version(), request.keep_alive());
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    net::post(server_.answers_, [self = shared_from_this(), request = std::move(request), version,
                                 keep_alive, body_file = std::move(body_file)]() mutable {
      const bool board = self->place_.board();
      auto response = self->server_.routes_->answer(request, self->path_, self->peer_, board,
                                                    body_file ? &*body_file : nullptr);
      const bool follows_settings =
          board_call(request, board) == BoardCall::board_following_settings;
      net::post(self->stream_.get_executor(), [self, response = std::move(response), version,
                                               keep_alive, follows_settings]() mutable {
                  if (!response) return self->subscribe(follows_settings);
                  self->send(std::move(*response), version, keep_alive);
                });
    });
  }

  void subscribe(bool follows_settings) {
    stream_.expires_never();
    if (server_.hub_.subscribe(stream_.socket(), place_, follows_settings)) return;
    HttpResponse full = json_error(http::status::service_unavailable,
                                   "the event stream has no place free; try again later");
    full.set(http::field::retry_after, "10");
    send(std::move(full), 11, false);
  }

  void refuse(http::status status, std::string_view message) {
    send(json_error(status, message), 11, false);
  }

  void send(HttpResponse response, unsigned version, bool keep_alive) {
    response.version(version);
    set_common_headers(response);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    if (response.result_int() >= 400)
      server_.refusals_.note(RefusalLog::Kind::error_answer,
                             std::to_string(response.result_int()) + " " + method_ + " " + logged_path(path_) +
                                 ": " + error_message_of(response));
    response_ = std::make_shared<HttpResponse>(std::move(response));
    stream_.expires_after(server_.limits_.request_deadline);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (!self->response_->keep_alive()) return self->linger();
                        self->response_.reset();
                        self->method_.clear();
                        self->path_.clear();
                        self->read_request();
                      });
  }

  void linger() {
    place_.idle(true);  // it only waits to close
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                              self->drained_ += got;
                              if (!ec && self->drained_ < kMaxLingerBytes) self->drain();
                            });
  }

  HttpServer& server_;
  ConnectionPlace place_;
  std::string peer_;  // the address the connection came from
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Once the header is in, for a route that takes its body into a file.
  std::optional<http::request_parser<http::file_body>> file_parser_;
  const FileIntake* intake_ = nullptr;
  std::optional<std::filesystem::path> body_file_;  // while it is being written
  std::shared_ptr<HttpResponse> response_;
  std::string method_;
  std::string path_;
  std::array<char, 4096> discard_{};
  std::size_t drained_ = 0;
  std::shared_ptr<std::atomic_flag> upload_slot_;  // while its upload is held
};

HttpServer::HttpServer(net::io_context& io, net::any_io_executor answers, EventHub& hub,
                       RefusalLog& refusals, ServerLimits limits)
    : io_(io), answers_(std::move(answers)), hub_(hub), refusals_(refusals), limits_(limits),
      acceptor_(net::make_strand(io)), accept_pause_(acceptor_.get_executor()),
      budget_(std::make_shared<ConnectionBudget>(limits.connections)) {
  refusal_answers_[static_cast<std::size_t>(ConnectionBudget::Refusal::address_full)] =
      refusal_answer("this address holds " + std::to_string(limits.connections.per_address) +
                     " connections already; try again later");
  refusal_answers_[static_cast<std::size_t>(ConnectionBudget::Refusal::service_full)] =
      refusal_answer("the service holds all the connections it can; try again later");
}

int HttpServer::listen(const ListenAddress& address) {
  const auto endpoint = tcp_endpoint(address);
  if (!endpoint) return 0;
  beast::error_code ec;
  acceptor_.open(endpoint->protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(*endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  const auto bound = ec ? tcp::endpoint{} : acceptor_.local_endpoint(ec);
  if (ec) return 0;
  return bound.port();
}

void HttpServer::start(const RouteTable& routes) {
  routes_ = &routes;
  net::post(acceptor_.get_executor(), [this] { accept(); });
}

void HttpServer::accept() {
  acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: wait for some to close rather than spin.
      accept_pause_.expires_after(kAcceptRetry);
      return accept_pause_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
    }
    open_connection(std::move(socket));
    accept();
  });
}

void HttpServer::open_connection(tcp::socket socket) {
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return;
  accepted_.fetch_add(1, std::memory_order_relaxed);
  // Answers go out in one write, but a subscriber's small events must not wait for an ACK.
  socket.set_option(tcp::no_delay(true), ec);
  auto connection = std::make_shared<Connection>(*this, std::move(socket));
  auto place = budget_->admit(peer.address(), [this, weak = std::weak_ptr(connection),
                                               address = peer.address()] {
    refusals_.count(RefusalLog::Kind::idle_connection_closed, address);
    if (const auto closing = weak.lock()) closing->close_for_room();
  });
  if (const auto* refusal = std::get_if<ConnectionBudget::Refusal>(&place)) {
    refusals_.count(RefusalLog::Kind::connection_refused, peer.address());
    return connection->refuse_at_once(refusal_answers_[static_cast<std::size_t>(*refusal)]);
  }
  connection->start(std::move(std::get<ConnectionPlace>(place)), peer.address().to_string());
}

}  // namespace queue_service
