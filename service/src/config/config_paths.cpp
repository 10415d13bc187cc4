/*
 * Joins a relative path to the config file's folder, and returns an empty or absolute one just as
 * it was given.
 */
#include "config/config_paths.h"

#include <filesystem>

namespace queue_service {

std::string path_from_config(const std::string& path, const std::string& config_file) {
  const std::filesystem::path given(path);
  const std::filesystem::path folder = std::filesystem::path(config_file).parent_path();
  if (given.empty() || given.is_absolute() || folder.empty()) return path;
  return (folder / given).string();
}

}  // namespace queue_service
