#pragma once

#include <QString>

// Whether and how the board says each newly ready order aloud.
struct AnnounceSettings {
    bool enabled = false;
    // Said for each order, with "{number}" standing for its number.
    QString phrase = QStringLiteral("Buyurtma {number} tayyor");
    // An espeak-ng voice; its language also decides how numbers are put into words.
    QString voice = QStringLiteral("uz");
};
