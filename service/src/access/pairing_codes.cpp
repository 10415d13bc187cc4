/*
 * Keeps a bounded list of code digests and judges codes against it. Codes shown here and codes
 * added from elsewhere share the list, so one lookup serves both. Nothing here locks; Pairing
 * makes its calls under its own mutex.
 */
#include "access/pairing_codes.h"

#include <algorithm>

namespace queue_service {

void PairingCodes::show(std::string fresh, std::int64_t now_ms) {
  hide(now_ms);
  keep({sha256(fresh), now_ms + kLifeMs, false});
  shown_ = std::move(fresh);
  shown_at_ms_ = now_ms;
}

void PairingCodes::hide(std::int64_t now_ms) {
  if (!shown_) return;
  // The minimum never lengthens a life: a code that ran out at 600000 and is hidden at 602000
  // keeps 600000.
  if (Entry* entry = find(sha256(*shown_))) entry->expires_ms = std::min(entry->expires_ms, now_ms);
  shown_.reset();
}

bool PairingCodes::due(std::int64_t now_ms) const {
  return shown_ && now_ms - shown_at_ms_ >= kLifeMs;
}

void PairingCodes::add(const Digest& code, std::int64_t expires_ms, bool used) {
  if (Entry* entry = find(code)) {
    entry->used = entry->used || used;
    return;
  }
  keep({code, expires_ms, used});
}

CodeVerdict PairingCodes::redeem(std::string_view code, std::int64_t now_ms) {
  Entry* entry = find(sha256(code));
  if (!entry) return CodeVerdict::wrong;
  // Asked before the time, so a used code still answers "used" once it has also expired.
  if (entry->used) return CodeVerdict::used;
  if (now_ms >= entry->expires_ms) return CodeVerdict::expired;
  entry->used = true;
  return CodeVerdict::accepted;
}

// Looks at every entry whatever matches, so that timing says nothing of the codes kept.
PairingCodes::Entry* PairingCodes::find(const Digest& code) {
  Entry* found = nullptr;
  for (Entry& entry : entries_) {
    if (digests_match(entry.code, code)) found = &entry;
  }
  return found;
}

void PairingCodes::keep(Entry entry) {
  // Erasing and appending can both invalidate pointers that find returned earlier.
  if (entries_.size() >= kKept) entries_.erase(entries_.begin());
  entries_.push_back(entry);
}

}  // namespace queue_service
