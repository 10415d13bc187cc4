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
  // The address that the setup card's URL names; by default that of the default route.
  std::optional<std::string> advertise;
  bool demo = false;
  // The board's own config file, whose settings the staff page shows where it sets none.
  std::optional<std::string> board_config;
  // How long a request may take to arrive whole; shorter only in tests.
  std::chrono::milliseconds request_deadline{10'000};
  // The event stream's keep-alive period; shorter only in tests.
  std::chrono::milliseconds keep_alive{15'000};
  // The kitchen printer tap: tills print to printer_listen, their jobs go on to
  // printer_forward, and the order number that printer_number finds in a ticket is added.
  std::optional<ListenAddress> printer_listen;
  std::optional<ListenAddress> printer_forward;
  std::string printer_number;
  // Shorter only in tests: a silent till's job is over, a till's job must have arrived, the
  // spool tries the printer again, and a printer that takes nothing is stuck.
  std::chrono::milliseconds printer_idle{30'000};
  std::chrono::milliseconds printer_job{20'000};
  std::chrono::milliseconds printer_retry{2'000};
  std::chrono::milliseconds printer_stuck{30'000};
  // The image's update engine (status, check, install, restart); none on other machines.
  std::optional<std::string> update_command;
  // How long no order must have been prepared before an installed update restarts the box;
  // shorter only in tests.
  std::chrono::milliseconds restart_quiet{300'000};
};

// Either the options to run with, or the exit code after --help (0) or a one-line error (2).
std::variant<ServiceOptions, int> parse_service_options(int argc, char** argv);

}  // namespace queue_service
