#pragma once

#include <string>

namespace queue_service {

// The character sets a ticket's text may be in, as selected by the till.
enum class CodePage { Cp437, Cp866, Cp1251, Cp1252, Utf8, Unknown };

// The page that ESC t n selects, numbered as Epson's printers and most clones number them.
CodePage code_page_for_selector(int n);

// Appends the byte, 0x80 or above, as UTF-8 of the page; U+FFFD where it means nothing.
// UTF-8 is decoded by the reader, which sees whole sequences.
void append_high_byte(std::string& out, unsigned char byte, CodePage page);

// Appends a code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace queue_service
