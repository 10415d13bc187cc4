#pragma once

#include <QString>

#include <optional>

// Without a display Qt prints six lines suggesting a reinstall and aborts. The board says in
// one line what is missing and how to give it, and ends with status 2.

// Why no display can be found from the environment alone, or nothing when one may be there.
std::optional<QString> missingDisplay();

// The line for a display that was named but could not be opened.
QString unusableDisplay();

// Held around the construction of the QApplication: a fatal message from Qt's platform
// start-up prints unusableDisplay() and ends the program with status 2. What Qt logs in the
// meantime is held back, and passed on when the application started after all.
class ExitWithoutDisplay {
public:
    ExitWithoutDisplay();
    ~ExitWithoutDisplay();
    ExitWithoutDisplay(const ExitWithoutDisplay&) = delete;
    ExitWithoutDisplay& operator=(const ExitWithoutDisplay&) = delete;
};
