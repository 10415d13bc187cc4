#pragma once

#include "queue/compact_json_text.h"
#include "queue/queue_document.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace queue {

// nlohmann SAX handler that fills the two lists as the parser reads: no DOM, so ten
// thousand entries build no tree, and nesting is refused once past kMaxNestingDepth.
// A false return stops the parser; problem() then says why.
class QueueAnswerHandler {
public:
    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& token);
    bool string(std::string& value);
    bool binary(nlohmann::json::binary_t& value);
    bool start_object(std::size_t elements);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::json::exception& error);

    // Why the document cannot be used, or empty when both lists are there.
    std::string problem() const;
    QueueLists takeLists();

private:
    enum class Member { Other, Wait, Done, Version, Estimate, Settings, Setup };
    enum class ListState { Missing, Array, NotArray };
    enum class VersionState { Missing, Usable, Unusable };

    template <typename MakeText>
    bool scalar(MakeText makeText, bool isString);
    // Whether the value is the document's "version" member, which is no list.
    bool isVersion() const;
    void takeVersion(std::optional<std::uint64_t> version);
    bool startContainer(char bracket);
    bool endContainer(char bracket);
    bool fail(std::string why);
    // An "estimate", "settings" or "setup" member, read as a flat object of scalars.
    bool isFlatMember() const
    {
        return member_ == Member::Estimate || member_ == Member::Settings || member_ == Member::Setup;
    }
    void startFlat(char bracket);
    void flatScalar(std::string text, bool isNumber);
    void endFlat();
    std::optional<WaitEstimate> flatEstimate();
    std::vector<std::string>* memberList();
    ListState* memberState();

    QueueLists lists_;
    ListState waitState_ = ListState::Missing;
    ListState doneState_ = ListState::Missing;
    VersionState versionState_ = VersionState::Missing;
    Member member_ = Member::Other;
    // Open containers, the document's own object counting as 1.
    int depth_ = 0;
    // The list whose array is open, or null inside any other member.
    std::vector<std::string>* openList_ = nullptr;
    CompactJsonText nested_;
    // The flat member being read: its keys with their values as text, whether each value
    // is a number, and why it cannot be used (empty while it can).
    std::vector<SettingValue> flat_;
    std::vector<bool> flatNumbers_;
    std::string flatKey_;
    std::string flatProblem_;
    std::string failure_;
};

}  // namespace queue
