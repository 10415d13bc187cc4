/*
 * Carries out a restore in two steps that share one file on disk, the staged backup beside the
 * database. Staging writes that file; installing reads it, checks it again, replaces the live
 * files from it and deletes it last. As the staged file outlives every replacement, an interrupted
 * install can start over from the first file and write the same content again.
 */
#include "backup/pending_restore.h"

#include "backup/backup_file.h"
#include "log_line.h"
#include "settings/board_settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace queue_service {
namespace {

std::string staged_path(const std::string& database) {
  // The extension is replaced, not added to: queue.sqlite3 gives queue.restore-pending in the same
  // folder.
  return std::filesystem::path(database).replace_extension(".restore-pending").string();
}

std::optional<std::string> read_staged(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte over the limit is enough for read_backup_file to see that the file is too large,
  // without loading the rest.
  std::string bytes(kMaxBackupBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

void remove_file(const std::string& path) {
  // A file that is already gone is fine: the logs are often absent, and a repeated install may
  // have removed them before.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw FileReplacementError("cannot remove " + path + ": " + std::strerror(errno));
}

// An unlink reaches the disk only with its folder.
void sync_folder_of(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void stage_restore(const RestoreTargets& targets, std::string_view backup) {
  replace_file(staged_path(targets.database), backup, 0600, targets.owner);
}

bool install_pending_restore(const RestoreTargets& targets) {
  const std::string staged = staged_path(targets.database);
  const auto bytes = read_staged(staged);
  if (!bytes) return false;
  BackupContent content;
  try {
    content = read_backup_file(*bytes);
  } catch (const BackupError& e) {
    remove_file(staged);
    throw BackupError(std::string(e.what()) + "; it was dropped, and nothing changed: " + staged);
  }

  if (content.token && targets.token_file)
    replace_file(*targets.token_file, *content.token + "\n", 0600, targets.owner);
  else if (content.token)
    log_line("the backup's token was left out: no token-file is set, so the service takes none");
  replace_file(board_settings_path(targets.database), content.settings + "\n", 0644, targets.owner);
  // A log left by the old queue would be played into the new one when it opens.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) remove_file(targets.database + suffix);
  replace_file(targets.database, content.database, 0600, targets.owner);
  // This must stay after the last replacement, or a crash in between would leave a mix of old and
  // new files with nothing to finish from.
  remove_file(staged);
  sync_folder_of(staged);
  return true;
}

}  // namespace queue_service
