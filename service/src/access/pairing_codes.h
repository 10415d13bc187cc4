#pragma once

#include "access/secret_digest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

enum class CodeVerdict { accepted, wrong, used, expired };

// The one-time codes that let a device pair: the one on show on the board, replaced every
// 10 minutes while pairing is open, and those that `queue-service pair` printed. Each is used
// once. Kept as digests; times come from the caller, so the rules can be tried on any clock.
class PairingCodes {
 public:
  static constexpr std::int64_t kLifeMs = std::chrono::milliseconds(std::chrono::minutes(10)).count();
  // Codes past their time still answer "expired" rather than "not valid", until this many
  // younger ones have come.
  static constexpr std::size_t kKept = 64;

  // Shows `fresh` on the board from now on; the code shown before expires at once.
  void show(std::string fresh, std::int64_t now_ms);
  // Pairing closed: the code on show expires at once and is shown no more.
  void hide(std::int64_t now_ms);
  const std::optional<std::string>& shown() const { return shown_; }
  // Whether the code on show has had its 10 minutes and needs replacing.
  bool due(std::int64_t now_ms) const;

  // A code made elsewhere (the terminal's); one known already keeps its state, but a use
  // noted there counts.
  void add(const Digest& code, std::int64_t expires_ms, bool used);
  // Accepted once; the code is used from then on.
  CodeVerdict redeem(std::string_view code, std::int64_t now_ms);

 private:
  struct Entry {
    Digest code;
    std::int64_t expires_ms;
    bool used;
  };
  Entry* find(const Digest& code);
  void keep(Entry entry);

  std::vector<Entry> entries_;  // oldest first
  std::optional<std::string> shown_;
  std::int64_t shown_at_ms_ = 0;
};

}  // namespace queue_service
