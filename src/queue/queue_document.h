#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace queue {

// How long a new order may take, from its "low" to its "high" seconds.
struct WaitEstimate {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    bool operator==(const WaitEstimate&) const = default;
};

// The setup card the service asks for while a device may pair: the machine's network, and
// the staff page's address with its one-time code, given only when the network is ready.
struct SetupCard {
    enum class Network { ready, noAddress, noCable };
    Network network = Network::noCable;
    std::string url;

    bool operator==(const SetupCard&) const = default;
};

// Longer than any staff-page address with its code; a longer one would make a QR code too
// dense to read across a shop.
inline constexpr std::size_t kMaxSetupUrlBytes = 512;

// One key of the "settings" member with its value in the text form of the command line.
using SettingValue = std::pair<std::string, std::string>;

// The two order-number lists of one queue answer, each entry in its text form, and the
// document's "version" when it has one. The optional members come along when they are
// usable; an unusable one is passed over with a line in `notes`.
struct QueueLists {
    std::vector<std::string> wait;
    std::vector<std::string> done;
    std::optional<std::uint64_t> version;
    std::optional<WaitEstimate> estimate;
    // The display settings of the staff page: a flat object whose values are texts, numbers
    // or booleans; a null stands for no value.
    std::optional<std::vector<SettingValue>> settings;
    std::optional<SetupCard> setup;
    std::vector<std::string> notes;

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
