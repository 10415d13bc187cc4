#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace queue_service {

// Secrets the service hands out are kept only as their SHA-256: a copy of the database lets
// nobody in.
using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view text);
// HMAC-SHA256: shows that one holds `key`, and nothing of it, to whoever holds it as well.
Digest keyed_digest(std::string_view key, std::string_view text);
// Takes the same time wherever the two differ.
bool digests_match(const Digest& a, const Digest& b);

std::string hex_of(const Digest& digest);
std::optional<Digest> digest_from_hex(std::string_view text);

// `bytes` random bytes from the system's generator as base64url without padding, fit for a URL
// and a QR code. Throws std::runtime_error when there is no randomness to give.
std::string random_url_text(std::size_t bytes);

}  // namespace queue_service
