#include "log_line.h"

#include <unistd.h>

#include <string>

namespace queue_service {

void log_line(std::string_view message) {
  constexpr std::size_t kMaxMessage = 300;
  std::string line = "queue-service: ";
  for (char c : message.substr(0, kMaxMessage))
    line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (message.size() > kMaxMessage) line += "...";
  line += '\n';
  // A single write() keeps lines from interleaving without a lock.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace queue_service
