#include "queue/event_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct Outcome {
    std::vector<std::string> events;
    std::string refusal;

    bool operator==(const Outcome&) const = default;
};

Outcome feedInChunks(std::string_view stream, std::size_t cap, std::size_t chunk)
{
    queue::EventStreamParser parser(cap);
    Outcome outcome;
    while (!stream.empty() && outcome.refusal.empty()) {
        auto fed = parser.feed(stream.substr(0, chunk));
        stream.remove_prefix(std::min(chunk, stream.size()));
        for (std::string& event : fed.events) {
            require(event.size() <= cap);
            outcome.events.push_back(std::move(event));
        }
        outcome.refusal = fed.refusal;
    }
    return outcome;
}

}  // namespace

// The first byte picks the event cap and the second the chunk size; the rest is the stream.
// However the network cuts it, the stream must read the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t cap = data[0];
    const std::size_t chunk = data[1] % 16 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    const Outcome whole = feedInChunks(stream, cap, stream.size() + 1);
    require(whole.refusal.find_first_of("\r\n") == std::string::npos);
    require(feedInChunks(stream, cap, chunk) == whole);
    return 0;
}
