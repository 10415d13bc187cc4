/*
 * Runs the restore command from its arguments to its exit status. The config file gives the target
 * paths, then the backup is read and checked, then the folder's owner is found and the database
 * locked, and after all that the backup is staged and installed. Nothing is written before the
 * staging, so a refusal up to there leaves the queue's files as they were. The helpers report
 * failure by throwing RestoreError, which run_restore turns into a log line and a status.
 */
#include "backup/restore_command.h"

#include "backup/backup_file.h"
#include "backup/pending_restore.h"
#include "config/config_paths.h"
#include "config/config_settings.h"
#include "log_line.h"
#include "store/data_directory.h"

#include <CLI/CLI.hpp>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace queue_service {
namespace {

// Thrown as it is and not derived from std::exception, so it needs a handler of its own.
struct RestoreError {
  std::string message;
  int exit_code;
};

std::string setting(const std::map<std::string, std::string>& settings, const std::string& name) {
  const auto it = settings.find(name);
  // A setting that is absent and one that is empty look the same to the callers, and both get the
  // default treatment.
  return it == settings.end() ? std::string() : it->second;
}

// The files as the service that `config` configures uses them.
RestoreTargets targets_of(const std::string& config) {
  std::map<std::string, std::string> settings;
  try {
    settings = read_config_settings(config);
  } catch (const ConfigFileError& e) {
    throw RestoreError{e.what(), 2};
  }
  RestoreTargets targets;
  targets.database = path_from_config(setting(settings, "db"), config);
  // Without a db setting the queue is looked for in the default data directory.
  if (targets.database.empty()) {
    try {
      targets.database = (order_board_data_directory() / "queue.sqlite3").string();
    } catch (const DataDirectoryError& e) {
      throw RestoreError{e.what(), 2};
    }
  }
  if (const std::string token_file = setting(settings, "token-file"); !token_file.empty())
    targets.token_file = path_from_config(token_file, config);
  return targets;
}

std::string read_backup(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RestoreError{"cannot read " + path, 2};
  // The extra byte lets an oversized file through to read_backup_file, which refuses it by its
  // size.
  std::string bytes(kMaxBackupBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Reaching the end of a shorter file sets the fail and eof bits but not bad, so this catches
  // real read errors and not small backups.
  if (file.bad()) throw RestoreError{"cannot read " + path, 2};
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// Root writes the files for the service's user, who owns the queue's folder.
std::optional<FileOwner> owner_for(const std::string& database) {
  const std::filesystem::path path(database);
  // A bare file name such as queue.sqlite3 has no parent, so the current folder is checked
  // instead.
  const auto folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw RestoreError{"the queue's folder " + folder.string() +
                           " is missing: start the service once, stop it, then restore", 1};
  if (::access(folder.c_str(), W_OK) != 0)
    throw RestoreError{"cannot restore into " + folder.string() + ": " + std::strerror(errno) +
                           (::geteuid() != 0 ? "; run restore with sudo" : ""),
                       1};
  // Giving a file to another user takes root; for anyone else the files stay with whoever runs the
  // command.
  if (::geteuid() != 0) return std::nullopt;
  return FileOwner{status.st_uid, status.st_gid};
}

// The running service holds its database locked from its start to its end; this lock, held
// until the restore is done, also keeps a service that starts meanwhile off the old queue.
std::optional<SQLite::Database> lock_out_service(const std::string& database) {
  if (!std::filesystem::exists(database)) return std::nullopt;
  std::optional<SQLite::Database> db;
  try {
    // Opened without the create flag, so a file that vanished since the check above is not made
    // anew as an empty database.
    db.emplace(database, SQLite::OPEN_READWRITE);
    // This has to come before the transaction: in WAL mode BEGIN EXCLUSIVE alone still lets other
    // connections read, while exclusive locking mode shuts them out.
    db->exec("PRAGMA locking_mode=EXCLUSIVE");
    db->exec("BEGIN EXCLUSIVE");
    return db;
  } catch (const SQLite::Exception& e) {
    // The low byte holds SQLite's primary code, so extended ones match as well:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
    if ((e.getErrorCode() & 0xff) == SQLITE_BUSY)
      throw RestoreError{"the service is running on " + database +
                             ": stop it first (sudo systemctl stop queue-service), restore, then start it",
                         1};
    return std::nullopt;  // a queue that cannot be opened is no service's, and is replaced as well
  }
}

}  // namespace

int run_restore(int argc, char** argv) {
  CLI::App app{
      "Puts a backup (GET /api/v1/backup, or the staff page's System tab) in place of the queue,\n"
      "its history, the board settings, the paired devices and the token, so that a new machine\n"
      "carries on where the old one stopped: its tablets keep working unchanged. The service\n"
      "must be stopped; a running one takes a backup on the System tab instead."};
  app.footer("Exit status: 0 restored, 1 the service is running or a file cannot be written, "
             "2 FILE is no backup, damaged or incomplete, or a bad config file; nothing is "
             "changed then.");
  app.name("queue-service restore");
  std::string backup_path;
  std::string config = kSystemConfigFile;
  app.add_option("FILE", backup_path, "The backup")->required()->type_name("FILE");
  app.add_option("--config", config, "The service's config file, which names its files")
      ->type_name("PATH")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
    RestoreTargets targets = targets_of(config);
    const std::string backup = read_backup(backup_path);
    try {
      // Run for its checks alone, with the content dropped. A bad file is thus refused before the
      // lock is taken or anything is staged.
      read_backup_file(backup);
    } catch (const BackupError& e) {
      throw RestoreError{backup_path + ": " + e.what(), 2};
    }
    targets.owner = owner_for(targets.database);
    // Named so that it lives to the end of the try block; an unnamed result would release the lock
    // before the files are replaced.
    const auto lock = lock_out_service(targets.database);
    stage_restore(targets, backup);
    install_pending_restore(targets);
    std::cout << "Restored " << backup_path << " into " << targets.database
              << ".\nStart the service again (sudo systemctl start queue-service).\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as a ParseError with status 0, and app.exit prints the text for it.
    if (e.get_exit_code() == 0) return app.exit(e);
    log_line(std::string("error: ") + e.what());
    return 2;
  } catch (const RestoreError& e) {
    log_line("error: " + e.message);
    return e.exit_code;
  } catch (const FileReplacementError& e) {
    // If the install failed partway, the staged backup is still there, and the next install begins
    // again from it.
    log_line(std::string("error: ") + e.what());
    return 1;
  }
}

}  // namespace queue_service
