#pragma once

#include <string_view>

namespace queue {

// Whether a Content-Type value names JSON: it must parse as an RFC 7231 media type
// (surrounding spaces allowed) whose type/subtype is application/json, text/json or
// */*+json, compared case-insensitively. A value that does not parse is not JSON.
bool isJsonMediaType(std::string_view contentType);

// Whether a Content-Type value parses as above and names text/event-stream.
bool isEventStreamMediaType(std::string_view contentType);

}  // namespace queue
