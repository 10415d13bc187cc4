/*
 * Turns a file of name=value lines into a JSON object of the settings that the staff page may set.
 * The whole text is read first, then cut line by line, and checked_setting judges and types the
 * values that are kept. Nothing is remembered between calls.
 */
#include "settings/board_config_file.h"

#include "http/trimmed.h"
#include "settings/board_settings_store.h"
#include "settings/option_rules.h"

#include <fstream>
#include <string_view>
#include <variant>

namespace queue_service {
namespace {

// The board's own limit on its config file.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

// A value in double quotes means the text inside, as QSettings reads it.
std::string_view unquoted(std::string_view value) {
  // A lone quote is both front and back, so the size test leaves it as it is.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

nlohmann::json board_config_settings(const std::string& path) {
  nlohmann::json settings = nlohmann::json::object();
  std::ifstream file(path, std::ios::binary);
  std::string text(kMaxFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.gcount() > static_cast<std::streamsize>(kMaxFileBytes)) return settings;  // the board refuses it
  text.resize(static_cast<std::size_t>(file.gcount()));
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end), " \t\r");
    // At npos, end + 1 would wrap to 0 and an unterminated last line would be read for ever.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto equals = line.find('=');
    if (line.starts_with(';') || line.starts_with('#') || equals == std::string_view::npos) continue;
    const std::string name(trimmed(line.substr(0, equals), " \t"));
    const board_options::OptionRule* rule = board_options::findOptionRule(name);
    if (!rule || !rule->onStaffPage) continue;
    auto value = checked_setting(name, std::string(unquoted(trimmed(line.substr(equals + 1), " \t"))));
    // A repeated name takes its last accepted value; a refused one leaves the earlier value
    // standing.
    if (auto* good = std::get_if<nlohmann::json>(&value)) settings[name] = std::move(*good);
  }
  return settings;
}

}  // namespace queue_service
