/*
 * Encodes the bytes with libqrencode, then turns its square grid of modules into lines of text,
 * each covering two rows. The encoder's result is owned by a unique_ptr, so a throw while drawing
 * frees it too.
 */
#include "access/terminal_qr_code.h"

#include <qrencode.h>

#include <memory>

namespace queue_service {
namespace {

constexpr int kQuietZone = 4;  // modules, as the QR code standard asks
constexpr std::string_view kBlackOnWhite = "\x1b[30;107m";
constexpr std::string_view kPlain = "\x1b[0m";

struct QrCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string terminal_qr_code(std::string_view text, bool colours) {
  // Level M survives a smudged screen or a glare on it.
  const std::unique_ptr<QRcode, QrCodeDeleter> code(QRcode_encodeData(
      static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
      QR_ECLEVEL_M));
  if (!code) throw QrCodeError("cannot make a QR code of " + std::to_string(text.size()) + " bytes");

  const int width = code->width;
  const auto dark = [&](int row, int column) {
    row -= kQuietZone;
    column -= kQuietZone;
    // A position outside the grid counts as light, which draws the quiet zone and keeps the index
    // in range.
    return row >= 0 && row < width && column >= 0 && column < width &&
           (code->data[static_cast<std::size_t>(row) * width + column] & 1) != 0;
  };
  const int side = width + 2 * kQuietZone;
  std::string drawing;
  // The smallest code is 21 modules wide, so side is 29: the 15th line pairs row 28 with row 29,
  // which dark() reports as light.
  for (int row = 0; row < side; row += 2) {
    if (colours) drawing += kBlackOnWhite;
    for (int column = 0; column < side; ++column) {
      const bool top = dark(row, column);
      const bool bottom = dark(row + 1, column);
      drawing += top ? (bottom ? "\u2588" : "\u2580") : (bottom ? "\u2584" : " ");
    }
    if (colours) drawing += kPlain;
    drawing += '\n';
  }
  return drawing;
}

}  // namespace queue_service
