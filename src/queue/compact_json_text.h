#pragma once

#include <string>
#include <string_view>

namespace queue {

// Builds the compact JSON text of one nested element as its parts arrive, in the form
// nlohmann's dump() writes (no spaces, control characters escaped, other UTF-8 kept),
// with object keys in the order sent. No recursion, so any depth is safe.
class CompactJsonText {
public:
    void open(char bracket);
    void close(char bracket);
    void key(std::string_view name);
    void string(std::string_view value);
    // A number or literal already in its text form.
    void literal(std::string_view text);
    // The finished text; the builder is empty again afterwards.
    std::string take();

private:
    void separate();
    void appendQuoted(std::string_view value);

    std::string text_;
};

}  // namespace queue
