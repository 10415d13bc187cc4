#pragma once

#include <QString>

class QObject;

// The board's modules: libraries it loads only when it needs what they hold. Each is found
// in lib/order-board/modules beside the binary's bin/, as installed and in the build tree;
// else on QT_PLUGIN_PATH, as tests in the build tree run.

// Maps module `name` and the libraries it needs, without making its entry; from any thread.
void mapBoardModule(const QString& name);

// The module's entry object, made in the calling thread, or null with `why` set; a module
// whose interface is not `iid` is of another build and refused. Quick once it is mapped.
QObject* loadBoardModule(const QString& name, const char* iid, QString& why);
