#include "widget/icon_font.h"

#include <QDebug>
#include <QFontDatabase>
#include <QFontMetrics>

namespace {

QString loadFamily(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning().noquote() << "cannot load the icon font" << resource;
        return {};
    }
    return families.first();
}

const QString& family(IconStyle style)
{
    // Loaded once, on first use.
    static const QString outlined = loadFamily(QStringLiteral(":/fonts/material-icons-outlined.ttf"));
    static const QString sharp = loadFamily(QStringLiteral(":/fonts/material-icons-sharp.ttf"));
    return style == IconStyle::outlined ? outlined : sharp;
}

}  // namespace

std::optional<QFont> iconFont(IconStyle style, int pixelSize, char16_t glyph)
{
    const QString& name = family(style);
    if (name.isEmpty())
        return std::nullopt;
    QFont font(name);
    font.setPixelSize(pixelSize);
    // No fallback font may stand in and draw the code point as an empty box; asked of the
    // engine that will paint the icon, so no second copy of the font is loaded to check.
    font.setStyleStrategy(QFont::NoFontMerging);
    if (!QFontMetrics(font).inFontUcs4(glyph)) {
        qWarning().noquote() << "the icon font" << name << "has no glyph" << Qt::hex << int(glyph);
        return std::nullopt;
    }
    return font;
}
