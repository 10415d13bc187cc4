#include "http/refusal_code.h"

#include <utility>

namespace queue_service {
namespace {

// Whether `text` is `pattern`, where each '*' in the pattern stands for any text, none too.
bool matches(std::string_view pattern, std::string_view text) {
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (!text.starts_with(pattern.substr(0, star))) return false;
  const std::string_view rest = pattern.substr(star + 1);
  for (std::size_t from = star; from <= text.size(); ++from)
    if (matches(rest, text.substr(from))) return true;
  return false;
}

// The first row whose pattern matches wins; the words are the handlers' own.
constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
    // Board settings: "NAME: why", the why in the board's own command-line words.
    {"unknown setting *", "setting-unknown"},
    {"*: set on the board itself, not from the staff page", "setting-not-here"},
    {"*: expected one value", "setting-one-value"},
    {"*: expected whole seconds from *", "setting-seconds"},
    {"*: expected auto or a factor from *", "setting-factor"},
    {"*: expected #RRGGBB, got *", "setting-colour"},
    {"*: expected a colour that white numbers show on*", "setting-too-pale"},
    {"*: expected 1 to * characters on one line*", "setting-label"},
    {"*: expected up to * characters on one line with {number} in them*", "setting-announce-text"},
    {"*: expected a voice name *", "setting-voice"},
    {"*: expected true or false*", "setting-flag"},
    {"the settings could not be saved*", "settings-not-saved"},
    // The history file's dates.
    {"history.csv needs from=YYYY-MM-DD&to=YYYY-MM-DD*", "history-dates"},
    {R"(history.csv: "to" is before "from")", "history-dates-order"},
    // The queue.
    {"order * is not in the queue", "order-not-in-queue"},
    {"order * is already in the queue", "order-in-queue"},
    {"order * is already ready", "order-ready"},
    {"order * was changed since*", "order-changed-since"},
    {"the queue is full*", "queue-full"},
    {"no such change", "no-such-change"},
    {"too late to undo that change*", "undo-too-late"},
    {"that change was already undone", "undo-done"},
    {"an undo cannot be undone", "undo-of-undo"},
    {"an order number is 1 to 12 *", "order-number"},
    {"the queue is unavailable*", "queue-unavailable"},
    // Devices and pairing.
    {"Too many pairing attempts*", "pairing-attempts"},
    {"This pairing code was already used.", "pairing-code-used"},
    {"This pairing code has expired.", "pairing-code-expired"},
    {"This pairing code is not valid.", "pairing-code-wrong"},
    {"the name must be 1 to 40 characters*", "device-name"},
    {"* devices are paired already*", "devices-full"},
    {"no such device", "no-such-device"},
    {"only this machine reaches the service*", "pairing-local-only"},
    {"the token file could not be replaced*", "token-file"},
    // Backups.
    {"no backup: *", "backup-not-taken"},
    {"the backup could not be kept*", "backup-not-kept"},
    {"*; nothing was changed", "backup-refused"},
    // Who may call, and how.
    {"changes need the service's bearer token*", "token-needed"},
    {"from another machine this needs the service's bearer token*", "token-needed"},
    {"only this machine may do this", "this-machine-only"},
    {"pages from another origin may not use this service", "foreign-origin"},
    {"changes must be sent with Content-Type: *", "content-type"},
    {"the body *", "body"},
    {"this takes * only", "method"},
    {"no such endpoint", "no-such-endpoint"},
    {"internal error*", "internal-error"},
    {"the event stream has no place free*", "service-busy"},
};

}  // namespace

std::string_view refusal_code(std::string_view message) {
  for (const auto& [pattern, code] : kCodes)
    if (matches(pattern, message)) return code;
  return "refused";
}

}  // namespace queue_service
