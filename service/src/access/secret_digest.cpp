/*
 * Makes random secrets and the digests by which they are stored and compared, using OpenSSL for
 * hashing, randomness and comparison. Digests travel as hex text through hex_of and
 * digest_from_hex, which undo each other.
 */
#include "access/secret_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace queue_service {
namespace {

constexpr std::string_view kUrlSafeDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

Digest sha256(std::string_view text) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

Digest keyed_digest(std::string_view key, std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), &length);
  return digest;
}

bool digests_match(const Digest& a, const Digest& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex_of(const Digest& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

std::optional<Digest> digest_from_hex(std::string_view text) {
  Digest digest{};
  // The exact length, 64 digits, keeps the index i / 2 below inside the digest.
  if (text.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto value = kHexDigits.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    // The first digit of a pair moves up when the second arrives: "a7" gives 0x0a, then 0x0a << 4
    // | 7 = 0xa7. Capitals are refused, as kHexDigits has none.
    digest[i / 2] = static_cast<std::uint8_t>(digest[i / 2] << 4 | value);
  }
  return digest;
}

std::string random_url_text(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("cannot get random bytes for a new secret");
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (const unsigned char byte : random) {
    bits = bits << 8 | byte;
    held += 8;
    // At most 5 bits wait here before a byte adds 8, so held never passes 13; older bits left in
    // `bits` are masked off by 63.
    while (held >= 6) {
      held -= 6;
      text += kUrlSafeDigits[(bits >> held) & 63];
    }
  }
  // Leftover bits are filled up with zeros on the right: 16 bytes are 128 bits, which give 21
  // digits and 2 bits over, so 22 characters in all.
  if (held > 0) text += kUrlSafeDigits[(bits << (6 - held)) & 63];
  return text;
}

}  // namespace queue_service
