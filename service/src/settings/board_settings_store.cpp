/*
 * Keeps checked settings in memory and in a JSON file, and hands the serialized document to a
 * listener. Values go through checked_setting both on loading and on a change, so settings_ holds
 * only what the option rules accepted. A change is built on a copy, written to the file, then
 * taken into memory and announced, all under mutex_.
 */
#include "settings/board_settings_store.h"

#include "log_line.h"
#include "settings/option_rules.h"
#include "store/file_replacement.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

namespace queue_service {
namespace {

using nlohmann::json;
using board_options::ValueKind;

// Far above every setting at its longest; a file past it is not ours.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

// The value as the board's command line would have it, or nothing for a list or an object.
std::optional<std::string> as_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Gives numbers and booleans the text a string would carry, so 5 and "5" meet the same rule.
  if (value.is_boolean() || value.is_number()) return value.dump();
  return std::nullopt;
}

// The value in the type its kind has in JSON, once the board's rule has passed it.
json typed(ValueKind kind, const std::string& text) {
  switch (kind) {
    case ValueKind::flag: return text == "true";
    // std::stoi throws on text without a leading number or beyond int, so the rule must have
    // accepted the text first.
    case ValueKind::wholeSeconds: return std::stoi(text);
    case ValueKind::factor: {
      if (text == board_options::autoFactor) return text;
      double factor = 0;
      // Reads a decimal point whatever the locale, so "1.5" gives 1.5.
      std::from_chars(text.data(), text.data() + text.size(), factor);
      return factor;
    }
    case ValueKind::text: break;
  }
  return text;
}

}  // namespace

std::variant<json, std::string> checked_setting(const std::string& name, const json& value) {
  const board_options::OptionRule* rule = board_options::findOptionRule(name);
  if (!rule) return "unknown setting " + board_options::quoted(name);
  if (!rule->onStaffPage) return name + ": set on the board itself, not from the staff page";
  const auto text = as_text(value);
  if (!text) return name + ": expected one value";
  if (const auto why = rule->problem(*text)) return name + ": " + *why;
  return typed(rule->kind, *text);
}

namespace {

json read_file(const std::string& path) {
  json settings = json::object();
  std::ifstream file(path, std::ios::binary);
  if (!file) return settings;  // none set yet
  std::string text(kMaxFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  const json stored = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (text.size() > kMaxFileBytes || !stored.is_object()) {
    log_line("error: " + path + " is not a JSON object of settings; the board keeps its own");
    return settings;
  }
  for (const auto& [name, value] : stored.items()) {
    auto outcome = checked_setting(name, value);
    if (auto* good = std::get_if<json>(&outcome))
      settings[name] = std::move(*good);
    else
      log_line("error: " + path + ": " + std::get<std::string>(outcome) + "; left out");
  }
  return settings;
}

}  // namespace

// path_ is declared before settings_, so it is already set when read_file uses it; the parameter
// has been moved from by then.
BoardSettingsStore::BoardSettingsStore(std::string path)
    : path_(std::move(path)), settings_(read_file(path_)) {
  remove_unfinished_replacements(path_);
}

std::string BoardSettingsStore::document() const {
  std::lock_guard lock(mutex_);
  return settings_.dump();
}

BoardSettingsStore::Outcome BoardSettingsStore::change(const json& changes) {
  std::lock_guard lock(mutex_);
  json next = settings_;
  for (const auto& [name, value] : changes.items()) {
    const auto* rule = board_options::findOptionRule(name);
    // Null for an unknown name falls through to checked_setting and is refused, not ignored.
    if (value.is_null() && rule && rule->onStaffPage) {
      next.erase(name);
      continue;
    }
    auto outcome = checked_setting(name, value);
    // Both alternatives are std::string, so only the index tells a refusal from a document.
    // Returning here drops the copy, and with it the keys already applied.
    if (auto* why = std::get_if<std::string>(&outcome)) return Outcome(std::in_place_index<1>, *why);
    next[name] = std::move(std::get<json>(outcome));
  }
  std::string document = next.dump();
  if (next != settings_) {
    // The file comes first: if this throws, settings_ still matches what was there before.
    replace_file(path_, document + "\n", 0644, std::nullopt);
    settings_ = std::move(next);
    // mutex_ is held here and is not recursive, so a listener must not call back into this store.
    if (listener_) listener_(document);
  }
  return Outcome(std::in_place_index<0>, std::move(document));
}

void BoardSettingsStore::on_change(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::string board_settings_path(const std::string& db_path) {
  // For example, "queue.db" becomes "queue.board-settings.json" in the same directory.
  return std::filesystem::path(db_path).replace_extension(".board-settings.json").string();
}

}  // namespace queue_service
