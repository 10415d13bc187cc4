#pragma once

#include "store/file_replacement.h"

#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

// Where a restore puts the queue's files, as the service is configured to use them.
struct RestoreTargets {
  std::string database;
  std::optional<std::string> token_file;  // none: the service takes no token, so none is put back
  std::optional<FileOwner> owner;         // of every file written; none: whoever runs this
};

// Keeps a checked backup beside the queue for install_pending_restore, on the disk before it
// returns. Throws FileReplacementError when it cannot be written; nothing changes then.
void stage_restore(const RestoreTargets& targets, std::string_view backup);

// Puts a staged backup in place of the token, the board settings and the queue, in that order,
// and then removes it: a restore cut short by a crash or a power cut is finished by the next
// call, at the next start. Returns false when none is staged. A staged file that fails its
// checks is removed and BackupError thrown, with nothing changed; FileReplacementError when
// a file cannot be written, the staged backup still there for another try.
bool install_pending_restore(const RestoreTargets& targets);

}  // namespace queue_service
