#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace queue_service {

class QrCodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` as a QR code drawn with half blocks, two rows of modules to a line, inside the quiet
// zone that scanners need. With `colours`, dark modules are black on white whatever the
// terminal's theme; without, they are drawn as text, which reads right on a light background.
std::string terminal_qr_code(std::string_view text, bool colours);

}  // namespace queue_service
