/*
 * Gathers the queue lists, version, estimate, settings and setup card straight from the JSON
 * parser's events, without a document tree. key() notes the member at the top level, and later
 * value events are sorted by it and by depth_: list entries become texts, with nested ones rebuilt
 * in nested_, and flat members are collected in flat_ until endFlat() judges them. A false return
 * stops the parser, and fail() stores why; a bad estimate, settings or setup only adds a note.
 * After the parse, problem() tells whether takeLists() has a usable result.
 */
#include "queue/queue_answer_handler.h"

#include "queue/number_text.h"
#include "queue/setup_member.h"
#include "queue/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace queue {
namespace {

// Where a value stands, by how many containers are open around it.
constexpr int documentLevel = 0;
// In {"wait":[7]} the array starts at level 1 and the 7 arrives at level 2.
constexpr int memberLevel = 1;
constexpr int entryLevel = 2;

// Versions are compared as signed 64-bit numbers by many services and stores.
constexpr std::uint64_t maxVersion = std::numeric_limits<std::int64_t>::max();

// nlohmann's message without its "[json.exception...] " tag, as one line of valid UTF-8
// short enough for the log: the token it quotes may be a megabyte-long string, or just
// the first byte of a character.
std::string parserMessage(const nlohmann::json::exception& error)
{
    constexpr std::size_t cap = 160;
    std::string_view message = error.what();
    if (const auto tagEnd = message.find("] "); message.starts_with('[') && tagEnd != message.npos)
        message.remove_prefix(tagEnd + 2);
    // Cut before a character rather than inside it.
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(message[at]) & 0xC0) == 0x80; };
    std::size_t end = std::min(message.size(), cap);
    // A UTF-8 character has at most three continuation bytes, so three steps are enough: with
    // index 160 on a third byte, the cut moves to 158.
    for (int back = 0; back < 3 && end < message.size() && continues(end); ++back)
        --end;
    std::string line = replaceInvalidUtf8(message.substr(0, end));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    if (end < message.size())
        line += "...";
    return line;
}

}  // namespace

bool QueueAnswerHandler::null()
{
    // A null setting or estimate is as good as none.
    if (isFlatMember() && depth_ >= memberLevel)
        return true;
    // A null list member is marked as no array, and a null version as unusable.
    return scalar([] { return std::string("null"); }, false);
}

bool QueueAnswerHandler::boolean(bool value)
{
    // flatScalar() returns nothing; the comma makes the result true, so the parser goes on even
    // when the member is unusable.
    if (isFlatMember() && depth_ >= memberLevel)
        return flatScalar(value ? "true" : "false", false), true;
    return scalar([value] { return std::string(value ? "true" : "false"); }, false);
}

bool QueueAnswerHandler::number_integer(std::int64_t value)
{
    if (isFlatMember() && depth_ >= memberLevel)
        return flatScalar(std::to_string(value), true), true;
    if (isVersion()) {
        // The parser sends numbers with a minus sign here, so only -0 can pass, as version 0.
        takeVersion(value >= 0 ? std::optional(std::uint64_t(value)) : std::nullopt);
        return true;
    }
    return scalar([value] { return std::to_string(value); }, false);
}

bool QueueAnswerHandler::number_unsigned(std::uint64_t value)
{
    if (isFlatMember() && depth_ >= memberLevel)
        return flatScalar(std::to_string(value), true), true;
    if (isVersion()) {
        takeVersion(value <= maxVersion ? std::optional(value) : std::nullopt);
        return true;
    }
    return scalar([value] { return std::to_string(value); }, false);
}

bool QueueAnswerHandler::number_float(double value, const std::string& token)
{
    if (isFlatMember() && depth_ >= memberLevel)
        return flatScalar(floatTokenText(value, token), true), true;
    // A version written as 5.0, or one too large for 64 bits, gets here and is turned down by
    // scalar().
    return scalar([&] { return floatTokenText(value, token); }, false);
}

bool QueueAnswerHandler::string(std::string& value)
{
    if (isFlatMember() && depth_ >= memberLevel)
        return flatScalar(std::move(value), false), true;
    return scalar([&] { return std::move(value); }, true);
}

// Only the binary formats (CBOR and the like) deliver these; JSON text never does.
bool QueueAnswerHandler::binary(nlohmann::json::binary_t&)
{
    return fail("the document holds binary data");
}

bool QueueAnswerHandler::start_object(std::size_t) { return startContainer('{'); }

bool QueueAnswerHandler::end_object() { return endContainer('}'); }

bool QueueAnswerHandler::start_array(std::size_t) { return startContainer('['); }

bool QueueAnswerHandler::end_array() { return endContainer(']'); }

bool QueueAnswerHandler::key(std::string& name)
{
    // Only names directly in the document choose a member; a "done" inside an entry is just part
    // of that entry's text.
    if (depth_ == memberLevel)
        member_ = name == "wait"      ? Member::Wait
                  : name == "done"    ? Member::Done
                  : name == "version" ? Member::Version
                  : name == "estimate" ? Member::Estimate
                  : name == "settings" ? Member::Settings
                  : name == "setup"    ? Member::Setup
                                      : Member::Other;
    else if (depth_ == entryLevel && isFlatMember())
        flatKey_ = name;
    else if (depth_ > entryLevel && openList_)
        nested_.key(name);
    return true;
}

bool QueueAnswerHandler::parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error)
{
    return fail("not valid JSON (" + parserMessage(error) + ")");
}

std::string QueueAnswerHandler::problem() const
{
    // A stopped parse leaves the states half filled, so its reason must come before them.
    if (!failure_.empty())
        return failure_;
    if (versionState_ == VersionState::Unusable)
        return R"("version" is not a whole number from 0 to 2^63-1)";
    if (waitState_ != ListState::Array)
        return R"("wait" is missing or not an array)";
    if (doneState_ != ListState::Array)
        return R"("done" is missing or not an array)";
    return {};
}

QueueLists QueueAnswerHandler::takeLists() { return std::move(lists_); }

// makeText runs only on the branches that keep the text, so values of ignored members are neither
// formatted nor moved. Direct string entries are stored bare, while strings deeper in an entry get
// quotes: ["A7",["A7"]] gives A7 and ["A7"].
template <typename MakeText>
bool QueueAnswerHandler::scalar(MakeText makeText, bool isString)
{
    if (depth_ == documentLevel)
        return fail("the document is not a JSON object");
    if (isVersion()) {
        takeVersion(std::nullopt);
    } else if (depth_ == memberLevel) {
        if (ListState* state = memberState())
            *state = ListState::NotArray;
    } else if (openList_ && depth_ == entryLevel) {
        openList_->push_back(makeText());
    } else if (openList_ && isString) {
        nested_.string(makeText());
    } else if (openList_) {
        nested_.literal(makeText());
    }
    return true;
}

bool QueueAnswerHandler::startContainer(char bracket)
{
    if (depth_ == documentLevel && bracket != '{')
        return fail("the document is not a JSON object");
    if (depth_ == kMaxNestingDepth)
        return fail("nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    // The parts of such a container come later, one level down, where isVersion() is false, so
    // they cannot overwrite this.
    if (isVersion())
        takeVersion(std::nullopt);
    // Has to run before depth_ goes up, since startFlat() tells the member's own bracket from a
    // nested one by it.
    if (isFlatMember() && depth_ >= memberLevel)
        startFlat(bracket);
    if (depth_ == memberLevel) {
        if (ListState* state = memberState()) {
            *state = bracket == '[' ? ListState::Array : ListState::NotArray;
            if (bracket == '[') {
                // A repeated member replaces the earlier one, as most JSON readers do.
                openList_ = memberList();
                openList_->clear();
            }
        }
    } else if (openList_) {
        // The list's own bracket never gets here, so nested_ holds just one entry at a time.
        nested_.open(bracket);
    }
    ++depth_;
    return true;
}

bool QueueAnswerHandler::endContainer(char bracket)
{
    // Lowered first, so that depth_ is again the level at which the container stands. For
    // {"wait":[[1,2]]} the inner bracket goes from 3 to 2 and stores [1,2]; the outer one goes to
    // 1 and ends the list.
    --depth_;
    if (depth_ == memberLevel && isFlatMember())
        endFlat();
    if (depth_ == memberLevel) {
        openList_ = nullptr;
    } else if (openList_ && depth_ > memberLevel) {
        nested_.close(bracket);
        if (depth_ == entryLevel)
            openList_->push_back(nested_.take());
    }
    return true;
}

bool QueueAnswerHandler::isVersion() const
{
    return depth_ == memberLevel && member_ == Member::Version;
}

// A repeated member replaces the earlier one, as for the lists.
void QueueAnswerHandler::takeVersion(std::optional<std::uint64_t> version)
{
    lists_.version = version;
    versionState_ = version ? VersionState::Usable : VersionState::Unusable;
}

void QueueAnswerHandler::startFlat(char bracket)
{
    if (depth_ > memberLevel) {
        // The problem stays until the member closes; scalars inside the nested value come at a
        // deeper level, and flatScalar() drops them.
        flatProblem_ = "it holds a nested value";
        return;
    }
    // A repeated member replaces the earlier one.
    flat_.clear();
    flatNumbers_.clear();
    // Values of an array are still collected, but endFlat() discards them because the problem is
    // set.
    flatProblem_ = bracket == '{' ? "" : "it is not an object";
}

void QueueAnswerHandler::flatScalar(std::string text, bool isNumber)
{
    if (depth_ == memberLevel) {
        flat_.clear();
        flatProblem_ = "it is not an object";
        // No closing bracket will follow a scalar, so the member is finished here.
        endFlat();
    } else if (depth_ == entryLevel) {
        // Both vectors grow together: flatEstimate() reads them by the same index.
        flat_.emplace_back(flatKey_, std::move(text));
        flatNumbers_.push_back(isNumber);
    }
}

namespace {

// A whole number of seconds from 0 up, as a number; fractions are rounded.
std::optional<std::uint64_t> seconds(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be read, and the upper limit keeps std::llround in range. 2.5 becomes 3,
    // 0.4 becomes 0.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value < 1e9))
        return std::nullopt;
    return std::uint64_t(std::llround(value));
}

}  // namespace

// Nothing, with flatProblem_ saying why, unless "low" and "high" are both there.
std::optional<WaitEstimate> QueueAnswerHandler::flatEstimate()
{
    std::optional<std::uint64_t> low;
    std::optional<std::uint64_t> high;
    for (std::size_t i = 0; i < flat_.size(); ++i) {
        // A quoted "30" is not a number and counts as absent. With a repeated name the last value
        // decides, even when it is unusable.
        const auto value = flatNumbers_[i] ? seconds(flat_[i].second) : std::nullopt;
        if (flat_[i].first == "low")
            low = value;
        else if (flat_[i].first == "high")
            high = value;
    }
    if (low && high && *low <= *high)
        return WaitEstimate{*low, *high};
    flatProblem_ = R"(it needs "low" and "high" as seconds, low first)";
    return std::nullopt;
}

// A repeated member replaces the earlier one, an unusable one too.
void QueueAnswerHandler::endFlat()
{
    // Read before the branches, as flatEstimate() can set flatProblem_; the note below then picks
    // that up.
    const bool usable = flatProblem_.empty();
    std::string_view name;
    if (member_ == Member::Estimate) {
        name = "wait estimate";
        lists_.estimate = usable ? flatEstimate() : std::nullopt;
    } else if (member_ == Member::Setup) {
        name = "setup card";
        lists_.setup = usable ? setupCardFrom(flat_, flatProblem_) : std::nullopt;
    } else {
        name = "settings";
        lists_.settings = usable ? std::optional(std::move(flat_)) : std::nullopt;
    }
    if (!flatProblem_.empty())
        lists_.notes.push_back(std::string(name) + " ignored: " + flatProblem_);
    // flat_ may have been moved from, and clear() gives it a known state again.
    flat_.clear();
    flatNumbers_.clear();
    flatProblem_.clear();
}

bool QueueAnswerHandler::fail(std::string why)
{
    failure_ = std::move(why);
    return false;
}

// startContainer() uses the result unchecked once memberState() has found a state, so both
// switches must name the same list members.
std::vector<std::string>* QueueAnswerHandler::memberList()
{
    switch (member_) {
    case Member::Wait: return &lists_.wait;
    case Member::Done: return &lists_.done;
    case Member::Version:
    case Member::Estimate:
    case Member::Settings:
    case Member::Setup:
    case Member::Other: break;
    }
    return nullptr;
}

QueueAnswerHandler::ListState* QueueAnswerHandler::memberState()
{
    switch (member_) {
    case Member::Wait: return &waitState_;
    case Member::Done: return &doneState_;
    case Member::Version:
    case Member::Estimate:
    case Member::Settings:
    case Member::Setup:
    case Member::Other: break;
    }
    return nullptr;
}

}  // namespace queue
