/*
 * Turns the bytes of an answer into either the two lists or a one-line error. decodeQueueAnswer()
 * refuses an empty body and settles the encoding; parseDocument() then cuts overlong strings and
 * lets nlohmann's SAX parser drive a QueueAnswerHandler, whose problem() decides between error and
 * lists. A standard exception on the way becomes a DecodeError too.
 */
#include "queue/queue_document.h"

#include "queue/long_strings.h"
#include "queue/media_type.h"
#include "queue/queue_answer_handler.h"
#include "queue/utf8_text.h"

#include <exception>
#include <optional>

namespace queue {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

DecodeError ignored(std::string_view why)
{
    return DecodeError{"queue answer ignored: " + std::string(why)};
}

// `text` is valid UTF-8 by now.
DecodeResult parseDocument(std::string_view text)
{
    // Owns the shortened copy that `text` may point into, so it has to live until the parse is
    // over.
    const std::optional<std::string> shortened = withLongStringsCut(text);
    if (shortened)
        text = *shortened;
    QueueAnswerHandler handler;
    // The parser's own result is dropped: problem() tells of a stopped parse as well as of missing
    // lists.
    nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
    if (const std::string why = handler.problem(); !why.empty())
        return ignored(why);
    return handler.takeLists();
}

}  // namespace

DecodeResult decodeQueueAnswer(std::string_view body, std::string_view contentType)
{
    // nlohmann skips one leading BOM itself.
    if (body.empty() || body == byteOrderMark)
        return ignored("the body is empty");
    try {
        const std::optional<std::size_t> badByte = firstInvalidUtf8(body);
        if (!badByte)
            return parseDocument(body);
        if (isJsonMediaType(contentType))
            return ignored("the body is labelled JSON but is not valid UTF-8 (bad byte at offset "
                           + std::to_string(*badByte) + ")");
        return parseDocument(replaceInvalidUtf8(body));
    } catch (const std::exception& error) {
        // Running out of memory is the only way here; the board keeps what it shows.
        return ignored(std::string("could not be decoded (") + error.what() + ")");
    }
}

}  // namespace queue
