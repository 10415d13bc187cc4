/*
 * Logs a caught exception's text as a Qt warning, without quotes.
 */
#include "errors/uncaught_error.h"

#include <QDebug>

void reportUncaughtError(const char* during, const std::exception& error)
{
    qWarning().noquote() << "uncaught error during" << during << ":" << error.what();
}
