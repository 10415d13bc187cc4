#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// A QR code as a square of modules, the quiet zone included, so that whoever paints it
// paints the white border a reader needs too.
class QrMatrix {
public:
    // Modules of white on each side, as the QR code standard asks.
    static constexpr int quietZone = 4;

    // Level M, which survives glare on a screen; nothing when `text` fits no QR code.
    static std::optional<QrMatrix> encode(std::string_view text);

    // Modules across, the quiet zone included.
    int side() const { return _side; }
    bool isDark(int row, int column) const
    {
        return _dark[std::size_t(row) * std::size_t(_side) + std::size_t(column)];
    }
    // The largest whole number of pixels per module with which the code fits in `width` by
    // `height` pixels; 0 when not even one does.
    int modulePixels(int width, int height) const;

private:
    QrMatrix(int side, std::vector<bool> dark) : _side(side), _dark(std::move(dark)) {}

    int _side;
    std::vector<bool> _dark;
};
