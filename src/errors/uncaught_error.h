#pragma once

#include <exception>

// The one place errors that nothing else handles end up: one log line, and the program goes on.
void reportUncaughtError(const char* during, const std::exception& error);
