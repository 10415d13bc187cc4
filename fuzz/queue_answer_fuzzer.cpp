#include "queue/queue_document.h"
#include "queue/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

// The input's first line is the Content-Type value and the rest the body; an input with
// no line break is a body sent without a Content-Type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    const std::string_view contentType = lineEnd == input.npos ? std::string_view() : input.substr(0, lineEnd);
    const std::string_view body = lineEnd == input.npos ? input : input.substr(lineEnd + 1);

    const queue::DecodeResult result = queue::decodeQueueAnswer(body, contentType);
    if (const auto* error = std::get_if<queue::DecodeError>(&result)) {
        const std::string_view message = error->message;
        require(message.starts_with("queue answer ignored: "));
        require(message.find_first_of("\r\n") == message.npos);
        require(message.size() <= 300);
        require(!queue::firstInvalidUtf8(message));
        return 0;
    }
    const auto& lists = std::get<queue::QueueLists>(result);
    for (const auto* list : {&lists.wait, &lists.done}) {
        for (const std::string& entry : *list)
            require(!queue::firstInvalidUtf8(entry));
    }
    // The label only decides what happens to malformed UTF-8, so a body it let through
    // decodes the same without one.
    const queue::DecodeResult unlabelled = queue::decodeQueueAnswer(body, {});
    require(std::holds_alternative<queue::QueueLists>(unlabelled) && std::get<queue::QueueLists>(unlabelled) == lists);
    return 0;
}
