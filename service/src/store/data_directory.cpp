/*
 * Picks the per-user data folder from the environment, trying XDG_DATA_HOME before HOME, and
 * creates it before handing back its path.
 */
#include "store/data_directory.h"

#include <cstdlib>
#include <system_error>

namespace queue_service {

std::filesystem::path order_board_data_directory() {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw DataDirectoryError("neither XDG_DATA_HOME nor HOME is set; pass --db PATH");
  }
  auto directory = base / "order-board";
  std::error_code error;
  // Missing parents are created too, and a folder that already exists is not an error.
  std::filesystem::create_directories(directory, error);
  if (error)
    throw DataDirectoryError("cannot create " + directory.string() + ": " + error.message());
  return directory;
}

}  // namespace queue_service
