#pragma once

#include <filesystem>
#include <stdexcept>

namespace queue_service {

class DataDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_DATA_HOME/order-board, else ~/.local/share/order-board; created when missing.
std::filesystem::path order_board_data_directory();

}  // namespace queue_service
