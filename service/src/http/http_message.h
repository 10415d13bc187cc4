#pragma once

#include <boost/beast/http.hpp>

#include <string>
#include <string_view>

namespace queue_service {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// A one-line JSON error: {"error": message, "code": its refusal code}.
HttpResponse json_error(http::status status, std::string_view message);

// The message of a json_error answer, for the log; empty for any other answer.
std::string error_message_of(const HttpResponse& response);

}  // namespace queue_service
