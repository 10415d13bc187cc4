#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

// The path of a request target without its query, percent-decoded; nothing when the target
// is not an origin-form path or its escapes are broken.
std::optional<std::string> request_path(std::string_view target);

// The value of `key` in the target's query; its values here never need decoding.
std::optional<std::string_view> query_value(std::string_view target, std::string_view key);

}  // namespace queue_service
