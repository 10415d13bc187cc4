/*
 * Trims a name before the board's line rule sees it, so surrounding blanks use none of the 40
 * characters.
 */
#include "access/device_name.h"

#include "http/trimmed.h"
#include "settings/option_rules.h"

namespace queue_service {

std::optional<std::string> device_name(std::string_view given) {
  const std::string_view name = trimmed(given, " \t\r\n");
  if (board_options::lineProblem(name, kMaxDeviceNameCharacters)) return std::nullopt;
  return std::string(name);
}

}  // namespace queue_service
