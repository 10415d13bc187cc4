#pragma once

#include "http/http_message.h"

#include <string_view>

namespace queue_service {

// Why a request's header leaves open where its body ends or whom it is for, or empty when
// it does not: more than one Host, or a Transfer-Encoding other than exactly "chunked", or
// one beside a Content-Length. A proxy in front may read such a header the other way and
// see two requests where the service sees one (RFC 9112, sections 3.2 and 6).
std::string_view ambiguous_header(const http::fields& header);

}  // namespace queue_service
