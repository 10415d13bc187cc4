#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace queue {

// The two order-number lists of one queue answer, each entry in its text form, and the
// document's "version" when it has one.
struct QueueLists {
    std::vector<std::string> wait;
    std::vector<std::string> done;
    std::optional<std::uint64_t> version;

    bool operator==(const QueueLists&) const = default;
};

// Why an answer could not be used; `message` is one line fit for the log.
struct DecodeError {
    std::string message;
};

using DecodeResult = std::variant<QueueLists, DecodeError>;

// Containers open at once, the document's own object counting as 1; deeper is an error.
inline constexpr int kMaxNestingDepth = 64;

// All or nothing: either both lists of a well-formed document, or an error and no lists.
// A JSON-labelled body (queue/media_type.h) must be valid UTF-8; any other is read as
// UTF-8 with U+FFFD for malformed bytes. One leading UTF-8 BOM is skipped. A repeated
// "wait", "done" or "version" member replaces the earlier one. A "version" that is not a whole
// number from 0 to 2^63-1 (a text, a fraction, 12.0, a negative or larger number) makes the
// answer unusable: taken as no version, it would let an older queue back on screen. Never
// throws; linear in the body.
DecodeResult decodeQueueAnswer(std::string_view body, std::string_view contentType);

}  // namespace queue
