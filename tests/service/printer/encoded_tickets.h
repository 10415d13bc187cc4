#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The jobs that encode_tickets.mjs encodes with a real ESC/POS encoder from npm, by name.
// Empty, with the reason in `error`, when node or the encoder is not installed.
QMap<QString, QByteArray> encoded_tickets(QString* error);
