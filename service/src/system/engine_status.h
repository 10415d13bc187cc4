#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

enum class UpdateState { none, installing, installed, failed, rolled_back };

struct SystemStatus {
  std::string version;
  std::optional<std::string> slot;  // none without an update engine
  UpdateState state = UpdateState::none;
  std::string update_version;      // the update's, where there is one
  std::optional<double> progress;  // only while installing
  std::string reason;
};

// The update engine's `status` output: one JSON object with a version, a slot and the
// update's state. Anything else, or a field of the wrong kind, is none, with `why` saying so.
std::optional<SystemStatus> parse_engine_status(std::string_view output, std::string& why);

// The fraction of a `progress 0.42` line; none for any other line.
std::optional<double> parse_progress_line(std::string_view line);

// The first line of what the engine said, as a reason shown to the owner: controls and bytes
// that are not UTF-8 made '?', at most 300 bytes.
std::string reason_from(std::string_view said);

// The answer of GET /api/v1/system.
std::string system_status_json(const SystemStatus& status);

}  // namespace queue_service
