#pragma once

#include <QChar>
#include <QFont>
#include <optional>

enum class IconStyle { outlined, sharp };

// Code points in the Material Icons fonts.
inline constexpr char16_t timelapseIcon = 0xE422;
inline constexpr char16_t doneAllIcon = 0xE877;
inline constexpr char16_t cloudOffIcon = 0xE2C1;

// The built-in icon font of that style at that size, or nothing when it cannot be loaded or
// lacks the glyph: better no icon than an empty box.
std::optional<QFont> iconFont(IconStyle style, int pixelSize, char16_t glyph);
