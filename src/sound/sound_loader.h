#pragma once

#include "sound/sound_module.h"

// The board's side of the sound module: the module is loaded the first time it is asked for
// and stays loaded.

// Sound for a board with `chime` or `announce` on; null, without loading anything, for a
// board with neither, and null with a log line when the module cannot be loaded.
std::unique_ptr<BoardSound> makeBoardSound(bool chime, const AnnounceSettings& announce);

// Why the board cannot speak in `voice`, as a diagnostic naming the option at fault;
// nothing when it can.
std::optional<QString> voiceProblem(const QString& voice);
