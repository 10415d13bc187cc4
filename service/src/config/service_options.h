#pragma once

#include "http/listen_address.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace queue_service {

struct ServiceOptions {
  ListenAddress listen;
  std::string db_path;
  std::chrono::milliseconds ready_ttl{0};
  std::chrono::milliseconds undo_window{10'000};
  // The owner's goal for adding to ready; the Today tab counts the orders over it.
  std::chrono::milliseconds preparation_target{600'000};
  // Checked at start; the guard reads it again whenever it changes.
  std::optional<std::string> token_file;
  bool demo = false;
  // How long a request may take to arrive whole; shorter only in tests.
  std::chrono::milliseconds request_deadline{10'000};
  // The event stream's keep-alive period; shorter only in tests.
  std::chrono::milliseconds keep_alive{15'000};
};

// Either the options to run with, or the exit code after --help (0) or a one-line error (2).
std::variant<ServiceOptions, int> parse_service_options(int argc, char** argv);

}  // namespace queue_service
