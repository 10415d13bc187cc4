/*
 * Packs a queue's database, its settings and an optional token into one string, and unpacks such a
 * string after checking it. Writing puts a text header with each part's name and length first,
 * then the parts back to back, then a checksum line over all of it. Reading goes from cheap checks
 * to dear ones: total size, header, declared lengths, checksum, and then what the parts hold.
 * Every refusal here is a BackupError, and the content is returned after the last check.
 */
#include "backup/backup_file.h"

#include "access/bearer_token.h"
#include "access/secret_digest.h"
#include "store/queue_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <charconv>
#include <vector>

namespace queue_service {
namespace {

constexpr std::string_view kFirstLine = "order-board backup ";
constexpr int kFormat = 1;
constexpr std::string_view kChecksumName = "sha256 ";
// The name is 7 bytes, the digest 64 hex digits and the newline 1, so the line is 72 bytes long.
constexpr std::size_t kChecksumLineBytes = kChecksumName.size() + 64 + 1;
// Every part a restore puts back; a database without one of them is not a whole queue.
constexpr std::string_view kTables[] = {"orders", "changes", "queue_version", "history", "devices"};

struct Part {
  // A view, not a copy: it points into a literal when writing and into the file's bytes when
  // reading, so those must outlive the part.
  std::string_view name;
  std::size_t bytes = 0;
};

std::string header_of(const std::vector<Part>& parts) {
  std::string header = std::string(kFirstLine) + std::to_string(kFormat) + "\n";
  for (const Part& part : parts) header += std::string(part.name) + " " + std::to_string(part.bytes) + "\n";
  // The empty line ends the header. A database of 8192 bytes and settings of 2 give "order-board
  // backup 1", "database 8192", "settings 2" and then the empty line.
  return header + "\n";
}

// Cuts the line at the front of `text` off and returns it, without its newline.
std::optional<std::string_view> take_line(std::string_view& text) {
  const auto end = text.find('\n');
  // Text without a newline is left uncut, so the caller can tell a file that was cut short from an
  // empty line.
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

std::optional<std::size_t> number_in(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops early at the x, and a number too large for size_t
  // is reported as an error.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

[[noreturn]] void damaged(const std::string& why) {
  throw BackupError("the backup is damaged: " + why);
}

std::vector<Part> read_header(std::string_view& rest) {
  const auto first = take_line(rest);
  if (!first || !first->starts_with(kFirstLine)) throw BackupError("the file is not a backup of the order board");
  if (number_in(first->substr(kFirstLine.size())) != std::size_t{kFormat})
    throw BackupError("the backup is in a format this queue-service does not know (" +
                      std::string(first->substr(kFirstLine.size(), 16)) + "); restore it with a newer one");
  std::vector<Part> parts;
  for (;;) {
    const auto line = take_line(rest);
    if (!line) throw BackupError("the backup is incomplete: it ends within its header");
    if (line->empty()) return parts;
    const auto space = line->find(' ');
    const auto bytes = space == std::string_view::npos ? std::nullopt : number_in(line->substr(space + 1));
    // The count is tested before the push, so a fourth part is refused. The names are judged
    // later, in read_backup_file.
    if (!bytes || parts.size() == 3) damaged("its header is not as a backup's");
    parts.push_back({line->substr(0, space), *bytes});
  }
}

void check_database(const std::string_view bytes) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Read where it lies; SQLite is told that the bytes are read only and never writes them.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  // Without the flag that frees on close, SQLite does not take over the buffer. It must outlive
  // db, which it does, as db ends with this function.
  if (sqlite3_deserialize(db.getHandle(), "main", data, static_cast<sqlite3_int64>(bytes.size()),
                          static_cast<sqlite3_int64>(bytes.size()), SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
    damaged("its queue is not a database");
  // A BackupError thrown inside passes the handler below untouched, as it is no SQLite::Exception;
  // the handler rewords what SQLite itself reports.
  try {
    if (db.execAndGet("PRAGMA application_id").getInt() != QueueStore::kApplicationId)
      damaged("its queue is not a queue-service database");
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    // Tested before the damage and table checks, so that a queue from a newer service is reported
    // as newer and not as damaged.
    if (version < 1 || version > QueueStore::kSchemaVersion)
      throw BackupError("the backup's queue has a schema this queue-service does not know (" +
                        std::to_string(version) + "); restore it with a newer one");
    if (const auto problem = damage_in(db)) damaged("its queue fails SQLite's check (" + *problem + ")");
    SQLite::Statement table(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?");
    for (const std::string_view name : kTables) {
      table.bind(1, std::string(name));
      if (!table.executeStep()) damaged("its queue has no table " + std::string(name));
      // SQLite refuses to bind a new name to a statement that has been stepped and not reset.
      table.reset();
    }
  } catch (const SQLite::Exception& e) {
    damaged(std::string("its queue cannot be read (") + e.what() + ")");
  }
}

}  // namespace

std::string backup_file(const BackupContent& content) {
  std::vector<Part> parts{{"database", content.database.size()}, {"settings", content.settings.size()}};
  if (content.token) parts.push_back({"token", content.token->size()});
  std::string file = header_of(parts) + content.database + content.settings + content.token.value_or("");
  // The digest is taken before the line is appended, so it covers the header and the parts but not
  // itself.
  file += std::string(kChecksumName) + hex_of(sha256(file)) + "\n";
  return file;
}

BackupContent read_backup_file(std::string_view file) {
  if (file.size() > kMaxBackupBytes) throw BackupError("the file is larger than any backup (64 MiB)");
  std::string_view rest = file;
  const std::vector<Part> parts = read_header(rest);
  std::size_t declared = kChecksumLineBytes;
  for (const Part& part : parts) declared += part.bytes;
  if (rest.size() < declared)
    throw BackupError("the backup is incomplete: " + std::to_string(file.size()) + " of its " +
                      std::to_string(file.size() - rest.size() + declared) + " bytes are there");
  if (rest.size() > declared) damaged("it goes on past its end");

  // The header is under the checksum too, so a changed name or length is noticed as surely as a
  // changed byte in a part.
  const std::string_view checked = file.substr(0, file.size() - kChecksumLineBytes);
  const std::string_view trailer = file.substr(checked.size());
  const auto expected = digest_from_hex(trailer.substr(kChecksumName.size(), 64));
  if (!trailer.starts_with(kChecksumName) || trailer.back() != '\n' || !expected ||
      !digests_match(*expected, sha256(checked)))
    damaged("its checksum does not match its content");

  BackupContent content;
  for (const Part& part : parts) {
    const std::string_view bytes = rest.substr(0, part.bytes);
    rest.remove_prefix(part.bytes);
    if (part.name == "database") content.database = bytes;
    else if (part.name == "settings") content.settings = bytes;
    else if (part.name == "token") content.token = std::string(bytes);
    else damaged("it has a part named " + std::string(part.name.substr(0, 32)));
  }
  check_database(content.database);
  // A backup whose header lists no settings leaves this text empty, which is not JSON and so is
  // refused here. A missing token is allowed.
  if (!nlohmann::json::parse(content.settings, nullptr, /*allow_exceptions=*/false).is_object())
    damaged("its board settings are not a JSON object");
  if (content.token && token_problem(*content.token)) damaged("its token is not one the service takes");
  return content;
}

}  // namespace queue_service
