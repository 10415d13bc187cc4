#include "http/ambiguous_header.h"

#include "http/trimmed.h"

#include <boost/beast/core/string.hpp>

namespace queue_service {

std::string_view ambiguous_header(const http::fields& header) {
  if (header.count(http::field::host) > 1) return "the request has more than one Host header";
  const auto codings = header.count(http::field::transfer_encoding);
  if (codings == 0) return {};
  // Chunked is the only coding the service reads, and a second field would be a list.
  if (codings > 1 || !boost::beast::iequals(
                         trimmed(header.find(http::field::transfer_encoding)->value()), "chunked"))
    return "the request's Transfer-Encoding is not exactly chunked";
  if (header.count(http::field::content_length) > 0)
    return "the request has both Transfer-Encoding and Content-Length";
  return {};
}

}  // namespace queue_service
