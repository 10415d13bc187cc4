#include "config/config_settings.h"

#include "http/trimmed.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <vector>

namespace queue_service {
namespace {

// A file written on Windows ends its lines in a carriage return as well.
std::string_view trim(std::string_view text) { return trimmed(text, " \t\r"); }

bool is_comment(std::string_view line) { return line.starts_with(';') || line.starts_with('#'); }

// The name of a setting line, commented out or not.
std::string_view name_of(std::string_view line) {
  if (is_comment(line)) line = trim(line.substr(1));
  const auto equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view{} : trim(line.substr(0, equals));
}

// Unquoted, the reader would split a value at spaces and commas.
std::string quoted_if_needed(std::string_view value) {
  if (value.find_first_of(" \t,") == std::string_view::npos) return std::string(value);
  return '"' + std::string(value) + '"';
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

std::map<std::string, std::string> read_config_settings(const std::string& path) {
  std::vector<CLI::ConfigItem> items;
  try {
    items = CLI::ConfigINI().from_file(path);
  } catch (const CLI::Error&) {
    throw ConfigFileError("cannot read config file " + path);
  }
  std::map<std::string, std::string> settings;
  for (const auto& item : items) {
    if (!item.parents.empty() || item.inputs.empty()) continue;
    std::string value;
    for (const auto& input : item.inputs) value += (value.empty() ? "" : " ") + input;
    settings[item.name] = value;
  }
  return settings;
}

std::string with_setting(std::string_view text, std::string_view name, std::string_view value) {
  const std::string line_of_setting = std::string(name) + " = " + quoted_if_needed(value);
  std::vector<std::string> lines;
  std::optional<std::size_t> place;       // where a new line goes
  std::optional<std::size_t> first_section;
  bool set = false;
  for (const std::string_view line : lines_of(text)) {
    const std::string_view trimmed = trim(line);
    if (trimmed.starts_with('[')) first_section = first_section.value_or(lines.size());
    const bool ours = !first_section && name_of(trimmed) == name;
    if (ours && !is_comment(trimmed)) {
      if (!set) lines.push_back(line_of_setting);
      set = true;
      continue;
    }
    lines.emplace_back(line);
    if (ours) place = lines.size();
  }
  if (!set) {
    const std::size_t at = place ? *place : first_section.value_or(lines.size());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line_of_setting);
  }
  std::string result;
  for (const auto& line : lines) result += line + '\n';
  return result;
}

}  // namespace queue_service
