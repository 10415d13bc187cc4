#pragma once

#include <string>

namespace queue_service {

// Where the packaged system unit reads its settings.
inline constexpr const char* kSystemConfigFile = "/etc/queue-service/queue-service.conf";

// A path written in a config file means the same file wherever the program is started from:
// a relative one is taken from the config file's own folder.
std::string path_from_config(const std::string& path, const std::string& config_file);

}  // namespace queue_service
