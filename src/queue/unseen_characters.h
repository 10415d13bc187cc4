#pragma once

namespace queue {

// Controls, bidi controls and the other default-ignorable characters of Unicode: none of them
// shows on its own, a line break cuts a line off, a bidi control can make "71A" look like
// "A17", and a zero-width one can make two texts that differ look the same.
bool isUnseen(char32_t c);

}  // namespace queue
