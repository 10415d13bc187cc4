/*
 * Encodes text with libqrencode and copies the modules into a larger square whose border stays
 * white.
 */
#include "setup/qr_matrix.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace {

struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QrMatrix> QrMatrix::encode(std::string_view text)
{
    // Byte mode keeps the text exactly as given, whatever its letters.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code)
        return std::nullopt;
    const int width = code->width;
    // The smallest standard code, 21 modules across, becomes 29.
    const int side = width + 2 * quietZone;
    std::vector<bool> dark(std::size_t(side) * std::size_t(side));
    for (int row = 0; row < width; ++row) {
        // The lowest bit of each libqrencode byte tells dark from white; the others are masked
        // off.
        for (int column = 0; column < width; ++column)
            dark[std::size_t(row + quietZone) * std::size_t(side) + std::size_t(column + quietZone)] =
                (code->data[std::size_t(row) * std::size_t(width) + std::size_t(column)] & 1) != 0;
    }
    return QrMatrix(side, std::move(dark));
}

int QrMatrix::modulePixels(int width, int height) const
{
    // Division rounds down: 29 modules in 300 by 200 pixels get 6 each. A negative size gives 0.
    return std::max(0, std::min(width, height) / _side);
}
