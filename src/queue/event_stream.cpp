/*
 * Splits arriving bytes into lines and gathers the data lines into events. feed() finds the line
 * ends and keeps an unfinished tail in line_ for the next call; takeLine() adds to data_ or, on a
 * blank line, moves it into the result. Once refuse() has set refusal_, later calls return that
 * same refusal and read nothing.
 */
#include "queue/event_stream.h"

namespace queue {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view dataField = "data: ";

}  // namespace

EventStreamParser::EventStreamParser(std::size_t maxEventBytes)
    : maxEventBytes_(maxEventBytes), maxLineBytes_(maxEventBytes + dataField.size())
{
}

EventStreamParser::Fed EventStreamParser::feed(std::string_view bytes)
{
    Fed fed;
    if (!refusal_.empty()) {
        fed.refusal = refusal_;
        return fed;
    }
    // An empty chunk leaves the flag set, so the LF may still come in a later one.
    if (afterCr_ && !bytes.empty()) {
        afterCr_ = false;
        if (bytes.front() == '\n')
            bytes.remove_prefix(1);
    }
    while (!bytes.empty()) {
        const auto end = bytes.find_first_of("\r\n");
        const std::string_view part = bytes.substr(0, end);
        // Checked before the copy, so line_ never grows past the cap even when no line end comes.
        if (line_.size() + part.size() > maxLineBytes_) {
            refuse("live update ignored: a line longer than " + std::to_string(maxLineBytes_) + " bytes", fed);
            return fed;
        }
        if (end == bytes.npos) {
            line_ += part;
            break;
        }
        // Most lines arrive whole in one chunk and need no copy.
        if (line_.empty()) {
            takeLine(part, fed);
        } else {
            line_ += part;
            takeLine(line_, fed);
            line_.clear();
        }
        if (!refusal_.empty())
            return fed;
        const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        afterCr_ = bytes[end] == '\r' && end + 1 == bytes.size();
        bytes.remove_prefix(end + (crlf ? 2 : 1));
    }
    return fed;
}

void EventStreamParser::takeLine(std::string_view line, Fed& fed)
{
    fed.sawLine = true;
    if (atStart_) {
        atStart_ = false;
        if (line.starts_with(byteOrderMark))
            line.remove_prefix(byteOrderMark.size());
    }
    if (line.empty()) {
        // A bare "data:" line sets hasData_ and so yields an event with empty text; a blank line
        // with no data before it yields none.
        if (hasData_)
            fed.events.push_back(std::move(data_));
        data_.clear();
        hasData_ = false;
        return;
    }
    const auto colon = line.find(':');
    if (colon == 0)
        return;  // a comment: only proof that the stream is alive
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == line.npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' '))
        value.remove_prefix(1);
    if (field != "data")
        return;  // the board needs no event names, ids or retry hints
    // hasData_ counts as 1 for the LF that joins: 10 bytes held and 5 more make 16.
    if (data_.size() + hasData_ + value.size() > maxEventBytes_) {
        refuse("live update ignored: larger than " + std::to_string(maxEventBytes_) + " bytes", fed);
        return;
    }
    if (hasData_)
        data_ += '\n';
    data_ += value;
    hasData_ = true;
}

void EventStreamParser::refuse(std::string why, Fed& fed)
{
    refusal_ = std::move(why);
    fed.refusal = refusal_;
    // The line or value view in takeLine() may point into line_, so it must not be read after
    // this.
    line_ = std::string();
    data_ = std::string();
}

}  // namespace queue
