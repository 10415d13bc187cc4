#include "access/device_registry.h"

#include "access/bearer_token.h"
#include "log_line.h"
#include "store/file_replacement.h"

#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>

#include <algorithm>

namespace queue_service {
namespace {

constexpr std::size_t kIdBytes = 6;
constexpr std::size_t kTokenBytes = 32;

void create_schema(SQLite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS devices ("
      " id TEXT PRIMARY KEY NOT NULL,"
      " name TEXT NOT NULL,"
      " token_sha256 TEXT NOT NULL,"
      " paired_ms INTEGER NOT NULL,"
      " last_seen_ms INTEGER"
      ")");
  // The token file's token as last seen: a new token in the file has not been seen yet.
  db.exec(
      "CREATE TABLE IF NOT EXISTS token_file_use ("
      " id INTEGER PRIMARY KEY CHECK (id = 1),"
      " token_sha256 TEXT NOT NULL,"
      " last_seen_ms INTEGER NOT NULL"
      ")");
  // The token file's token that the devices were paired under.
  db.exec(
      "CREATE TABLE IF NOT EXISTS devices_token_file ("
      " id INTEGER PRIMARY KEY CHECK (id = 1),"
      " token_sha256 TEXT NOT NULL"
      ")");
}

void keep_devices_token(SQLite::Database& db, const Digest& token) {
  SQLite::Statement keep(db,
                         "INSERT INTO devices_token_file (id, token_sha256) VALUES (1, ?)"
                         " ON CONFLICT (id) DO UPDATE SET token_sha256 = excluded.token_sha256");
  keep.bind(1, hex_of(token));
  keep.exec();
}

std::optional<std::int64_t> modified_ms(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::int64_t{status.st_mtim.tv_sec} * 1000 + status.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

DeviceRegistry::DeviceRegistry(QueueStore& store, std::optional<std::string> token_file)
    : store_(store), token_path_(token_file.value_or("")) {
  if (token_file) token_.emplace(*token_file);
  store_.in_transaction([this](SQLite::Database& db) {
    create_schema(db);
    SQLite::Statement devices(db,
                              "SELECT id, name, token_sha256, paired_ms, last_seen_ms FROM devices"
                              " ORDER BY paired_ms, id");
    while (devices.executeStep()) {
      const auto digest = digest_from_hex(devices.getColumn(2).getString());
      if (!digest) continue;  // not one we wrote: it lets nobody in
      Device device{devices.getColumn(0).getString(), devices.getColumn(1).getString(), *digest,
                    devices.getColumn(3).getInt64(), std::nullopt};
      if (!devices.getColumn(4).isNull()) device.last_seen_ms = devices.getColumn(4).getInt64();
      devices_.push_back(std::move(device));
    }
    SQLite::Statement seen(db, "SELECT token_sha256, last_seen_ms FROM token_file_use");
    if (seen.executeStep()) {
      file_seen_ = digest_from_hex(seen.getColumn(0).getString());
      file_seen_ms_ = seen.getColumn(1).getInt64();
    }
    SQLite::Statement paired_under(db, "SELECT token_sha256 FROM devices_token_file");
    if (paired_under.executeStep()) devices_token_ = digest_from_hex(paired_under.getColumn(0).getString());
  });
}

DeviceRegistry::~DeviceRegistry() {
  std::lock_guard lock(mutex_);
  if (seen_unwritten_) write_seen(seen_written_ms_);
}

// Under the lock. A new token in the file that the service did not write itself comes from
// `queue-service pair --revoke`, or from a hand that means the same: every device paired under
// the old one is shut out with it. An unusable file leaves them be.
std::optional<std::string> DeviceRegistry::follow_token_file() {
  if (!token_) return std::nullopt;
  auto current = token_->current();
  if (!current) return current;
  const Digest digest = sha256(*current);
  if (devices_token_ && digests_match(*devices_token_, digest)) return current;
  const bool revoked = devices_token_ && !devices_.empty();
  if (revoked) {
    log_line("token file " + token_path_ + " holds a new token: the devices paired with the "
             "old one are shut out (" + std::to_string(devices_.size()) + ")");
    devices_.clear();
  }
  devices_token_ = digest;
  try {
    store_.in_transaction([&](SQLite::Database& db) {
      if (revoked) db.exec("DELETE FROM devices");
      keep_devices_token(db, digest);
    });
  } catch (const std::exception& e) {
    // Shut out all the same; the next start finds the old token kept and does it again.
    log_line(std::string("error: the shut-out devices are not removed from the database: ") + e.what());
  }
  return current;
}

std::optional<std::string> DeviceRegistry::identify(std::string_view token, std::int64_t now_ms) {
  const Digest digest = sha256(token);
  std::optional<std::string> id;
  bool first_use = false;
  std::lock_guard lock(mutex_);
  const auto expected = follow_token_file();
  for (Device& device : devices_) {
    if (!digests_match(device.token, digest)) continue;
    id = device.id;
    device.last_seen_ms = now_ms;
  }
  if (!id && token_) {
    if (expected && token_matches(token, *expected)) {
      id = std::string(kPairedBefore);
      first_use = !file_seen_ || !digests_match(*file_seen_, digest);
      file_seen_ = digest;
      file_seen_ms_ = now_ms;
    }
  }
  if (!id) return std::nullopt;
  seen_unwritten_ = true;
  // A first use is kept at once: it means a device is paired, which pairing at start asks.
  if (first_use || now_ms - seen_written_ms_ >= kSeenWriteMs) write_seen(now_ms);
  return id;
}

// Under the lock. Last seen is worth no failed request: a store that fails is reported by
// the next change.
void DeviceRegistry::write_seen(std::int64_t now_ms) {
  try {
    store_.in_transaction([this](SQLite::Database& db) {
      SQLite::Statement update(db, "UPDATE devices SET last_seen_ms = ? WHERE id = ?");
      for (const Device& device : devices_) {
        if (!device.last_seen_ms) continue;
        update.bind(1, *device.last_seen_ms);
        update.bind(2, device.id);
        update.exec();
        update.reset();
      }
      if (!file_seen_) return;
      SQLite::Statement file(db,
                             "INSERT INTO token_file_use (id, token_sha256, last_seen_ms) VALUES (1, ?, ?)"
                             " ON CONFLICT (id) DO UPDATE SET token_sha256 = excluded.token_sha256,"
                             " last_seen_ms = excluded.last_seen_ms");
      file.bind(1, hex_of(*file_seen_));
      file.bind(2, file_seen_ms_);
      file.exec();
    });
    seen_unwritten_ = false;
    seen_written_ms_ = now_ms;
  } catch (const std::exception& e) {
    log_line(std::string("error: devices' last use not saved: ") + e.what());
  }
}

bool DeviceRegistry::file_token_used(const std::optional<std::string>& current) const {
  return current && file_seen_ && digests_match(*file_seen_, sha256(*current));
}

bool DeviceRegistry::anyone_paired() {
  std::lock_guard lock(mutex_);
  const auto current = follow_token_file();
  return !devices_.empty() || file_token_used(current);
}

std::optional<Digest> DeviceRegistry::prove_file_token(std::string_view challenge) {
  std::lock_guard lock(mutex_);
  const auto current = follow_token_file();
  if (!current) return std::nullopt;
  return keyed_digest(*current, challenge);
}

bool DeviceRegistry::full() {
  std::lock_guard lock(mutex_);
  return devices_.size() >= kMaxDevices;
}

DeviceRegistry::Paired DeviceRegistry::add(std::string_view name, std::int64_t now_ms) {
  Device device{random_url_text(kIdBytes), std::string(name), {}, now_ms, std::nullopt};
  std::string token = random_url_text(kTokenBytes);
  device.token = sha256(token);
  std::lock_guard lock(mutex_);
  follow_token_file();  // a device paired now is paired under the token of now
  store_.in_transaction([&](SQLite::Database& db) {
    SQLite::Statement insert(db,
                             "INSERT INTO devices (id, name, token_sha256, paired_ms) VALUES (?, ?, ?, ?)");
    insert.bind(1, device.id);
    insert.bind(2, device.name);
    insert.bind(3, hex_of(device.token));
    insert.bind(4, device.paired_ms);
    insert.exec();
  });
  std::string id = device.id;
  devices_.push_back(std::move(device));
  return {std::move(id), std::move(token)};
}

std::vector<DeviceRecord> DeviceRegistry::list() {
  std::lock_guard lock(mutex_);
  std::vector<DeviceRecord> records;
  const auto current = follow_token_file();
  // A token file's token that no device has used is no device: on the image, nobody even
  // knows the token that the first boot made.
  const auto paired = file_token_used(current) ? modified_ms(token_path_) : std::nullopt;
  if (paired)
    records.push_back({std::string(kPairedBefore), std::string(kPairedBeforeName), *paired, file_seen_ms_});
  for (const Device& device : devices_)
    records.push_back({device.id, device.name, device.paired_ms, device.last_seen_ms});
  return records;
}

bool DeviceRegistry::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (id == kPairedBefore) {
    if (!token_) return false;
    follow_token_file();
    // A token nobody knows: the file stays valid for the service, and `queue-service pair`
    // shows the new one when someone at the machine asks for it. The devices stay paired
    // under it: the file and the note of it change together or not at all.
    const std::string fresh = new_token();
    const Digest digest = sha256(fresh);
    store_.in_transaction([&](SQLite::Database& db) {
      keep_devices_token(db, digest);
      replace_file(token_path_, fresh + "\n", 0600, std::nullopt);
    });
    devices_token_ = digest;
    return true;
  }
  const auto device = std::find_if(devices_.begin(), devices_.end(),
                                   [id](const Device& d) { return d.id == id; });
  if (device == devices_.end()) return false;
  store_.in_transaction([&](SQLite::Database& db) {
    SQLite::Statement erase(db, "DELETE FROM devices WHERE id = ?");
    erase.bind(1, device->id);
    erase.exec();
  });
  devices_.erase(device);
  return true;
}

}  // namespace queue_service
