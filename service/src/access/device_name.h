#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

inline constexpr std::size_t kMaxDeviceNameCharacters = 40;

// The name a device asked to be listed under, trimmed; nothing when it would not show as
// written on one line of 1 to kMaxDeviceNameCharacters characters, by the rule of the board's
// labels: a bidi control would turn the row around, a zero-width character hide a difference.
std::optional<std::string> device_name(std::string_view given);

}  // namespace queue_service
