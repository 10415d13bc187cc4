#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace queue {

// Reads a text/event-stream as it arrives, in chunks cut anywhere. Lines end in CR, LF or
// CRLF; one UTF-8 BOM at the very start is skipped; "data" lines are joined with LF and a
// blank line hands the event over; comments and other fields are read and dropped. Memory
// stays bounded: an event whose data passes the cap, or a line longer than such an event's
// line, refuses the stream, and the caller drops it.
class EventStreamParser {
public:
    struct Fed {
        std::vector<std::string> events;  // the data of each event completed, in order
        bool sawLine = false;             // any complete line, comments too: the stream lives
        std::string refusal;              // one log line; once set, the stream is refused for good
    };

    explicit EventStreamParser(std::size_t maxEventBytes);

    Fed feed(std::string_view bytes);

private:
    void takeLine(std::string_view line, Fed& fed);
    void refuse(std::string why, Fed& fed);

    std::size_t maxEventBytes_;
    std::size_t maxLineBytes_;
    std::string line_;
    std::string data_;
    bool hasData_ = false;
    bool atStart_ = true;
    // A CR ended the last line; an LF at the start of the next chunk belongs to it.
    bool afterCr_ = false;
    std::string refusal_;
};

}  // namespace queue
