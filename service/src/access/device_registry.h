#pragma once

#include "access/live_token.h"
#include "access/secret_digest.h"
#include "store/queue_store.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

struct DeviceRecord {
  std::string id;
  std::string name;
  std::int64_t paired_ms = 0;
  std::optional<std::int64_t> last_seen_ms;
};

// The devices that may change the queue: each paired one with its own token, kept in the
// queue's database as a digest, and the token file's token, once used, as the device "paired
// before".
// A new token in the file, but for the one that removing "paired before" writes, shuts out
// every device paired before it. Safe to call from many threads.
class DeviceRegistry {
 public:
  static constexpr std::string_view kPairedBefore = "paired-before";
  static constexpr std::string_view kPairedBeforeName = "paired before";
  // Far more than a shop's tablets; each one needs a code, but codes come again.
  static constexpr std::size_t kMaxDevices = 100;
  // Last seen moves with every request; the disk hears of it at most this often.
  static constexpr std::int64_t kSeenWriteMs = 60'000;

  // `store` must outlive the registry. Without a token file, nothing needs a token.
  DeviceRegistry(QueueStore& store, std::optional<std::string> token_file);
  ~DeviceRegistry();

  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  bool needs_token() const { return token_.has_value(); }
  // The id of the device that `token` belongs to, noted as seen at `now_ms`.
  std::optional<std::string> identify(std::string_view token, std::int64_t now_ms);
  // Whether any device is paired: one of ours, or the token file's once it was used.
  bool anyone_paired();
  bool full();
  // Proves to `queue-service pair` that the service holds the token file's token now, without
  // showing it and without counting as its use; none while no usable file holds one.
  std::optional<Digest> prove_file_token(std::string_view challenge);

  struct Paired {
    std::string id;
    std::string token;
  };
  // `name` must be valid already. Throws StoreUnavailable when it cannot be kept.
  Paired add(std::string_view name, std::int64_t now_ms);
  // The token file's device first, once its token was used, then the others in the order they
  // were paired.
  std::vector<DeviceRecord> list();
  // False for an unknown id. The token file's device is removed by a new token nobody knows.
  // Throws FileReplacementError or StoreUnavailable when that cannot be done.
  bool remove(std::string_view id);

 private:
  struct Device {
    std::string id;
    std::string name;
    Digest token;
    std::int64_t paired_ms = 0;
    std::optional<std::int64_t> last_seen_ms;
  };
  // The token file's token now, once the devices paired under another one are shut out.
  std::optional<std::string> follow_token_file();
  bool file_token_used(const std::optional<std::string>& current) const;
  void write_seen(std::int64_t now_ms);

  QueueStore& store_;
  std::optional<LiveToken> token_;
  std::string token_path_;
  std::mutex mutex_;
  std::vector<Device> devices_;  // in the order they were paired
  std::optional<Digest> devices_token_;  // the token file's token they were paired under
  // The token file's token as last seen in a request, and when.
  std::optional<Digest> file_seen_;
  std::int64_t file_seen_ms_ = 0;
  bool seen_unwritten_ = false;
  std::int64_t seen_written_ms_ = 0;
};

}  // namespace queue_service
