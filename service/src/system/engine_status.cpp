/*
 * Turns the update engine's text into a SystemStatus and a SystemStatus into the JSON answer.
 * parse_engine_status gives up at the first required field that is missing or unfit and says why,
 * while the update's version and reason may be absent. Progress lines and reasons have parsers of
 * their own, as they also come outside the status object.
 */
#include "system/engine_status.h"

#include "log_line.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace queue_service {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxReason = 300;
constexpr std::size_t kMaxVersion = 64;
constexpr std::size_t kMaxSlot = 16;

// Read in both directions: state_name looks up the name, parse_engine_status the state.
constexpr std::array<std::pair<UpdateState, std::string_view>, 5> kStateNames{{
    {UpdateState::none, "none"},
    {UpdateState::installing, "installing"},
    {UpdateState::installed, "installed"},
    {UpdateState::failed, "failed"},
    {UpdateState::rolled_back, "rolled-back"},
}};

std::string_view state_name(UpdateState state) {
  for (const auto& [known, name] : kStateNames)
    if (known == state) return name;
  return "none";
}

// A short printable string, or none.
std::optional<std::string> plain_text(const json& value, std::size_t max) {
  // The limit counts bytes, and bytes above 0x7f pass. An empty string passes too, so callers that
  // need text check for that themselves.
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > max) return std::nullopt;
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return text;
}

}  // namespace

std::optional<SystemStatus> parse_engine_status(std::string_view output, std::string& why) {
  // With exceptions off, malformed input gives a discarded value, which is no object and so fails
  // the check below.
  const json document = json::parse(output, nullptr, false);
  if (!document.is_object() || !document.contains("update") || !document["update"].is_object()) {
    why = "its status is not a JSON object with an update";
    return std::nullopt;
  }
  SystemStatus status;
  // A missing field becomes null, which plain_text refuses just like a value of the wrong kind.
  const auto version = plain_text(document.value("version", json()), kMaxVersion);
  const auto slot = plain_text(document.value("slot", json()), kMaxSlot);
  if (!version || version->empty() || !slot || slot->empty()) {
    why = "its status names no version or slot";
    return std::nullopt;
  }
  status.version = *version;
  status.slot = *slot;
  const json& update = document["update"];
  const auto state = plain_text(update.value("state", json()), 16);
  bool known = false;
  for (const auto& [value, name] : kStateNames) {
    // "installing" is in the table for the answer but is refused as input, so this parser never
    // returns that state.
    if (state && *state == name && value != UpdateState::installing) {
      status.state = value;
      known = true;
    }
  }
  if (!known) {
    why = "its status gives no known update state";
    return std::nullopt;
  }
  status.update_version = plain_text(update.value("version", json("")), kMaxVersion).value_or("");
  if (update.contains("reason") && update["reason"].is_string())
    status.reason = reason_from(update["reason"].get_ref<const std::string&>());
  return status;
}

// The whole rest must be a number from 0 to 1: "progress 0.42" gives 0.42, "progress 0.42x" and
// "progress 1.5" give none. from_chars also accepts "nan", which would slip through both range
// comparisons, hence the isfinite check.
std::optional<double> parse_progress_line(std::string_view line) {
  constexpr std::string_view prefix = "progress ";
  if (!line.starts_with(prefix)) return std::nullopt;
  line.remove_prefix(prefix.size());
  double fraction = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), fraction);
  if (error != std::errc() || end != line.data() + line.size() || !std::isfinite(fraction) ||
      fraction < 0 || fraction > 1)
    return std::nullopt;
  return fraction;
}

std::string reason_from(std::string_view said) {
  std::string_view line = said.substr(0, said.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string reason = log_safe_text(line);  // no controls, and UTF-8 that an answer can carry
  if (reason.size() > kMaxReason) {
    // Steps back over UTF-8 continuation bytes so that no character is split: if a three-byte one
    // starts at 299, the cut moves from 300 to 299.
    std::size_t cut = kMaxReason;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
    reason.resize(cut);
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

std::string system_status_json(const SystemStatus& status) {
  using ordered = nlohmann::ordered_json;  // in the order the docs give
  ordered update{{"state", state_name(status.state)},
                 {"version", status.update_version},
                 {"reason", status.reason}};
  if (status.progress) update["progress"] = *status.progress;
  const ordered document{{"version", status.version},
                         {"slot", status.slot ? ordered(*status.slot) : ordered(nullptr)},
                         {"update", std::move(update)}};
  // Bytes that are not UTF-8 are replaced; the default handler would throw.
  return document.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

}  // namespace queue_service
