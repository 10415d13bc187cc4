#include "config/config_settings.h"

#include "http/trimmed.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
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

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// `text` with `line` as the line of `name`: in place of its line (a repeated one dropped), or
// else after a commented-out line of it, or before the first section, or at the end.
std::string with_line(std::string_view text, std::string_view name, const std::string& line) {
  std::vector<std::string> lines;
  std::optional<std::size_t> place;       // where a new line goes
  std::optional<std::size_t> first_section;
  bool set = false;
  for (const std::string_view old : lines_of(text)) {
    const std::string_view trimmed = trim(old);
    if (trimmed.starts_with('[')) first_section = first_section.value_or(lines.size());
    const bool ours = !first_section && name_of(trimmed) == name;
    if (ours && !is_comment(trimmed)) {
      if (!set) lines.push_back(line);
      set = true;
      continue;
    }
    lines.emplace_back(old);
    if (ours) place = lines.size();
  }
  if (!set) {
    const std::size_t at = place ? *place : first_section.value_or(lines.size());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  std::string result;
  for (const auto& kept : lines) result += kept + '\n';
  return result;
}

// Whether the service's reader finds `name` in `text` as the one value `value`. The reader
// splits a value at spaces and commas, takes one that starts with '[' for a list that may go
// on over the next lines, and ends every value at a ';'.
bool reads_back(const std::string& text, std::string_view name, std::string_view value) {
  std::istringstream input(text);
  std::vector<CLI::ConfigItem> items;
  try {
    items = CLI::ConfigINI().from_config(input);
  } catch (const CLI::Error&) {
    return false;
  }
  const auto found = std::find_if(items.begin(), items.end(), [name](const CLI::ConfigItem& item) {
    return item.parents.empty() && item.name == name;
  });
  return found != items.end() && found->inputs == std::vector<std::string>{std::string(value)};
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
  const std::string plain(value);
  for (const std::string& written : {plain, '"' + plain + '"', '\'' + plain + '\''}) {
    std::string result = with_line(text, name, std::string(name) + " = " + written);
    if (reads_back(result, name, value)) return result;
  }
  throw ConfigFileError("the " + std::string(name) +
                        " to be set cannot be written in a config file so that it reads back the "
                        "same: it holds a ';', a line break, or both kinds of quotes");
}

}  // namespace queue_service
