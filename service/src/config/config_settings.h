#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

class ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name = value settings of a config file, read as --config reads them (INI: ';' or '#'
// starts a comment line); settings inside [sections] are left out.
std::map<std::string, std::string> read_config_settings(const std::string& path);

// `text` with `name` set to `value`, everything else kept as it was: the setting's line is
// changed in place (a repeated one dropped), or else added after a commented-out line of it,
// or before the first section, or at the end. The value is quoted when the reader would
// otherwise read it differently; ConfigFileError when no way of writing it reads back.
std::string with_setting(std::string_view text, std::string_view name, std::string_view value);

}  // namespace queue_service
