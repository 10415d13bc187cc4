/*
 * Splits a till's ESC/POS byte stream into ticket texts and the status bytes a printer would send
 * back. feed() takes chunks cut at any point: a partial command, bytes still to skip, glyphs still
 * to come and a half-read UTF-8 sequence are kept in members for the next call. The parse
 * functions hold no state; they run again on the growing command until it is whole, and
 * take_command_byte() then applies the result. A cut ends a ticket, and finish() hands over text
 * that no cut has ended.
 */
#include "printer/escpos_reader.h"

#include <algorithm>

namespace queue_service {
namespace {

constexpr unsigned char kDle = 0x10;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kFs = 0x1C;
constexpr unsigned char kGs = 0x1D;
// No header is longer, but for the short FS ( and GS ( commands read whole.
constexpr std::size_t kMaxHeader = 32;
constexpr std::size_t kMaxInlineData = 16;
// Barcode data and tab stops end in NUL, and are never longer.
constexpr int kMaxNulTerminated = 256;

// What the bytes of a command amount to so far. `skip` counts data bytes after the header that
// must not reach the text, and `value` is the page selector or the UTF-8 switch.
struct Command {
  enum class Kind { Incomplete, Plain, Feed, Cut, Reset, SelectPage, Encoding };
  Kind kind = Kind::Plain;
  std::uint64_t skip = 0;
  bool skip_to_nul = false;
  int value = 0;
  std::string answer;
};

Command of_kind(Command::Kind kind, int value = 0) {
  Command command;
  command.kind = kind;
  command.value = value;
  return command;
}
Command incomplete() { return of_kind(Command::Kind::Incomplete); }
Command plain(std::uint64_t skip = 0) {
  Command command;
  command.skip = skip;
  return command;
}
Command answered(std::string answer) {
  Command command;
  command.answer = std::move(answer);
  return command;
}

// Low byte first: 0x2C 0x01 is 44 + 256 = 300.
std::uint64_t word(unsigned char low, unsigned char high) { return low + 256u * high; }

// What a printer that is online, with paper and its cover shut, says.
std::string printer_status(unsigned char n) {
  switch (n) {
    case 1: return "\x16";  // online
    case 2:                 // cover shut, not feeding
    case 3:                 // no error
    case 4: return "\x12";  // paper present
    default: return {};
  }
}

// Built by count, since the literal "\0" would convert to an empty string and so to no answer.
const std::string kNothingWrong(1, '\0');

// Paper sensors (1, 49) and the drawer (2, 50).
std::string paper_status(unsigned char n) {
  const bool known = n == 1 || n == 49 || n == 2 || n == 50;
  return known ? kNothingWrong : std::string{};
}

std::string printer_id(unsigned char n) {
  switch (n) {
    case 1: case 49: return " ";
    case 2: case 50: return "\x02";  // with an auto-cutter
    case 3: case 51: return kNothingWrong;
    default: return {};
  }
}

Command parse_dle(std::string_view c) {
  // Only these three second bytes wait for a third; after any other the command is over at two
  // bytes.
  if (c.size() < 3) return c.size() < 2 || c[1] == 0x04 || c[1] == 0x05 || c[1] == 0x14
                              ? incomplete() : plain();
  const auto n = static_cast<unsigned char>(c[2]);
  switch (c[1]) {
    case 0x04:
      if (n == 7 || n == 8) return c.size() < 4 ? incomplete() : plain();
      return answered(printer_status(n));
    case 0x14: {
      // The function byte decides the whole length, which is awaited so that the parameters do not
      // end up in the ticket's text.
      const std::size_t length = n == 1 || n == 2 ? 5 : n == 7 ? 4 : n == 8 ? 10 : 3;
      return c.size() < length ? incomplete() : plain();
    }
    default: return plain();
  }
}

Command parse_esc(std::string_view c) {
  if (c.size() < 2) return incomplete();
  // `done` is built before the length is checked, so it must not read from `c`. That is why 't'
  // tests the size itself before it uses p(2).
  const auto need = [&](std::size_t length, Command done) {
    return c.size() < length ? incomplete() : std::move(done);
  };
  const auto p = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
  switch (c[1]) {
    case '@': return of_kind(Command::Kind::Reset);
    case 'i': case 'm': return of_kind(Command::Kind::Cut);
    case 't': return c.size() < 3 ? incomplete() : of_kind(Command::Kind::SelectPage, p(2));
    case 'd': case 'J': case 'e': return need(3, of_kind(Command::Kind::Feed));
    case '!': case ' ': case '-': case '3': case '=': case '?': case 'E': case 'G': case 'M':
    case 'R': case 'T': case 'U': case 'V': case 'a': case 'r': case '{': case 'u': case '%':
    case 'f': case 'K': case 'v':
      return need(3, plain());
    case '$': case '\\': case 'c': case 'B': return need(4, plain());
    case 'p': return need(5, plain());
    case '*':
      if (c.size() < 5) return incomplete();
      // Modes 0 and 1 send one byte a column, the others three: mode 33 with column bytes 0x00
      // 0x01 skips 256 * 3 = 768 bytes.
      return plain(word(p(3), p(4)) * (p(2) <= 1 ? 1 : 3));
    case 'W': return need(10, plain());
    case 'D': {
      Command command = plain();
      command.skip_to_nul = true;
      return command;
    }
    case '&': return need(5, plain());  // the glyphs that follow are skipped by the reader
    default: return plain();
  }
}

// FS ( and GS ( carry their length; short ones are read whole, as one may select UTF-8.
Command parse_with_length(std::string_view c, std::size_t& header) {
  // `header` becomes the number of bytes read whole. FS ( C with length bytes 2 0 waits for 7
  // bytes and sets it to 7; data longer than kMaxInlineData is left to `skip`, and `header` stays
  // 5.
  header = 5;
  if (c.size() < 5) return incomplete();
  const std::uint64_t length = word(static_cast<unsigned char>(c[3]), static_cast<unsigned char>(c[4]));
  if (length > kMaxInlineData) return plain(length);
  if (c.size() < 5 + length) return incomplete();
  header += length;
  return plain();
}

Command parse_fs(std::string_view c) {
  if (c.size() < 2) return incomplete();
  switch (c[1]) {
    case '!': case '-': case 'C': case 'W': return c.size() < 3 ? incomplete() : plain();
    case 'p': case 'S': return c.size() < 4 ? incomplete() : plain();
    case '(': {
      std::size_t header = 0;
      Command command = parse_with_length(c, header);
      // FS ( C fn=48 m: 1 one byte per character, 2 UTF-8.
      if (command.kind == Command::Kind::Plain && command.skip == 0 && c[2] == 'C' && header >= 7 &&
          c[5] == 0x30) {
        const auto m = static_cast<unsigned char>(c[6]);
        if (m == 2 || m == 0x32) return of_kind(Command::Kind::Encoding, 1);
        if (m == 1 || m == 0x31) return of_kind(Command::Kind::Encoding, 0);
      }
      return command;
    }
    default: return plain();
  }
}

Command parse_gs(std::string_view c) {
  if (c.size() < 2) return incomplete();
  const auto p = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
  // The reverse of the `need` in parse_esc(): true means that bytes are still missing.
  const auto need = [&](std::size_t length) { return c.size() < length; };
  switch (c[1]) {
    case 'r': return need(3) ? incomplete() : answered(paper_status(p(2)));
    case 'I': return need(3) ? incomplete() : answered(printer_id(p(2)));
    case 'a':
      // Automatic status back: the first report is due at once.
      if (need(3)) return incomplete();
      // The explicit length keeps the NULs, at the first of which a plain literal would end.
      // Parameter 0 switches the reports off, so nothing is due.
      return p(2) == 0 ? plain() : answered(std::string("\x10\0\0\0", 4));
    case '!': case 'B': case 'H': case 'h': case 'w': case 'f': case 'b': case 'E': case 'T':
    case '/': case 'j':
      return need(3) ? incomplete() : plain();
    case 'L': case 'W': case 'P': case '$': case '\\': return need(4) ? incomplete() : plain();
    case '^': case 'g': return need(5) ? incomplete() : plain();
    case 'V': {
      if (need(3)) return incomplete();
      const unsigned char m = p(2);
      // These forms have a fourth byte, the feed; if the command ended at three, that byte would
      // be taken for the next ticket's text or a command.
      const bool with_feed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
      return with_feed && need(4) ? incomplete() : of_kind(Command::Kind::Cut);
    }
    case 'v': case 'Q':  // GS v 0 m xL xH yL yH, GS Q 0 ...: raster images
      // Bytes per row times rows: 48 0 100 0 skips 48 * 100 = 4800 bytes.
      return need(8) ? incomplete() : plain(word(p(4), p(5)) * word(p(6), p(7)));
    case '*': return need(4) ? incomplete() : plain(std::uint64_t{p(2)} * p(3) * 8);
    case 'k': {  // barcodes: NUL-ended data, or a count first
      if (need(3)) return incomplete();
      if (p(2) <= 6) {
        Command command = plain();
        command.skip_to_nul = true;
        return command;
      }
      return need(4) ? incomplete() : plain(p(3));
    }
    case '(': {  // QR codes, graphics and the rest: the length says how much follows
      std::size_t header = 0;
      return parse_with_length(c, header);
    }
    case '8':  // GS 8 L: graphics with a four-byte length
      if (need(7)) return incomplete();
      // Widened before the shift: as an int, a top byte of 0x80 or more would turn negative and
      // become a huge 64-bit skip.
      return plain(p(3) + (std::uint64_t{p(4)} << 8) + (std::uint64_t{p(5)} << 16) +
                   (std::uint64_t{p(6)} << 24));
    default: return plain();
  }
}

// `c` must not be empty. The default is GS because feed() starts a command only on DLE, ESC, FS or
// GS.
Command parse(std::string_view c) {
  switch (static_cast<unsigned char>(c[0])) {
    case kDle: return parse_dle(c);
    case kEsc: return parse_esc(c);
    case kFs: return parse_fs(c);
    default: return parse_gs(c);
  }
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch == ' ' || ch == '\n' || ch == '\t'; });
}

// Judged by the lead byte alone; 0 means that it cannot start a sequence, as with a continuation
// byte.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

EscPosReader::Output EscPosReader::feed(std::string_view bytes) {
  Output out;
  while (!bytes.empty()) {
    // Comes before everything else, as image data may hold any byte, ESC and NUL included. What
    // this chunk lacks stays in skip_: with 4800 to skip and 1000 bytes at hand, 3800 remain for
    // later calls.
    if (skip_ > 0) {
      const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, bytes.size()));
      skip_ -= taken;
      bytes.remove_prefix(taken);
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    if (skip_to_nul_ > 0) {
      // The count runs down as well, so data without a NUL swallows at most kMaxNulTerminated
      // bytes.
      skip_to_nul_ = byte == 0 ? 0 : skip_to_nul_ - 1;
    } else if (glyphs_left_ > 0) {
      // Each glyph is a width byte and then width times height bytes: height 3 and width 12 skip
      // 36 bytes, and the byte after them is the next width.
      --glyphs_left_;
      skip_ = std::uint64_t{byte} * static_cast<std::uint64_t>(glyph_height_);
    } else if (!command_.empty() || byte == kDle || byte == kEsc || byte == kFs || byte == kGs) {
      // A command under way takes every byte, so a parameter of 0x0A or 0x1B is neither a line end
      // nor a new command.
      take_command_byte(byte, out);
    } else if (byte == '\n' || byte == '\r' || byte == 0x0C) {
      take_text_byte('\n');
    } else if (byte == '\t') {
      take_text_byte(' ');
    } else if (byte >= 0x20 && byte != 0x7F) {
      take_text_byte(byte);
    }
  }
  return out;
}

void EscPosReader::take_command_byte(unsigned char byte, Output& out) {
  command_ += static_cast<char>(byte);
  const Command command = parse(command_);
  if (command.kind == Command::Kind::Incomplete) {
    // Keeps a command that never completes from growing without end; the longest one read whole is
    // 5 + 16 = 21 bytes.
    if (command_.size() > kMaxHeader) command_.clear();
    return;
  }
  out.status_answers += command.answer;
  skip_ = command.skip;
  if (command.skip_to_nul) skip_to_nul_ = kMaxNulTerminated;
  // ESC & names the first and last character it defines: 0x41 to 0x43 leaves 3 glyphs for feed()
  // to skip, and a reversed range none.
  if (command_.size() == 5 && command_[0] == static_cast<char>(kEsc) && command_[1] == '&') {
    const auto first = static_cast<unsigned char>(command_[3]);
    const auto last = static_cast<unsigned char>(command_[4]);
    glyph_height_ = static_cast<unsigned char>(command_[2]);
    glyphs_left_ = last >= first ? last - first + 1 : 0;
  }
  switch (command.kind) {
    // One line end, whatever the distance fed.
    case Command::Kind::Feed: take_text_byte('\n'); break;
    case Command::Kind::Cut: end_ticket(out); break;
    case Command::Kind::Reset:
      page_ = CodePage::Cp437;
      // With no page selected, high bytes are tried as UTF-8 first and fall back on Cp437.
      page_selected_ = false;
      utf8_mode_ = false;
      break;
    case Command::Kind::SelectPage:
      page_ = code_page_for_selector(command.value);
      page_selected_ = true;
      break;
    case Command::Kind::Encoding: utf8_mode_ = command.value != 0; break;
    default: break;
  }
  command_.clear();
}

void EscPosReader::take_text_byte(unsigned char byte) {
  // Text beyond the limit is dropped while commands are still parsed, so the cut still ends the
  // ticket.
  if (text_.size() >= kMaxTicketText) return;
  // Selecting a page turns off the attempt at UTF-8, unless the till has switched UTF-8 on.
  const bool read_utf8 = utf8_mode_ || !page_selected_;
  // 0xC3 is held back until 0xA9 completes it as one character. If 'A' follows instead, 0xC3 is
  // read by the page and 'A' is then handled as usual below.
  if (!utf8_pending_.empty()) {
    if (byte >= 0x80 && byte <= 0xBF) {
      utf8_pending_ += static_cast<char>(byte);
      if (utf8_pending_.size() == utf8_length(static_cast<unsigned char>(utf8_pending_[0]))) {
        text_ += utf8_pending_;
        utf8_pending_.clear();
      }
      return;
    }
    // Not UTF-8 after all: the bytes held back are of the page.
    const std::string held = std::move(utf8_pending_);
    // A moved-from string has no promised content, hence the clear.
    utf8_pending_.clear();
    for (const char ch : held) append_high_byte(text_, static_cast<unsigned char>(ch), page_);
  }
  if (byte < 0x80) {
    text_ += static_cast<char>(byte);
  } else if (read_utf8 && utf8_length(byte) > 0) {
    utf8_pending_ += static_cast<char>(byte);
  } else {
    // In UTF-8 mode a stray high byte belongs to no page, so page_ is not used for it.
    append_high_byte(text_, byte, utf8_mode_ ? CodePage::Unknown : page_);
  }
}

void EscPosReader::end_ticket(Output& out) {
  // Blank text comes back empty, so a second cut right after the first adds no ticket.
  std::string text = finish();
  if (!text.empty()) out.tickets.push_back(std::move(text));
}

std::string EscPosReader::finish() {
  // A sequence broken off by the end of the ticket is read by the page. Page, UTF-8 mode and any
  // command or skip under way are left alone and carry over to the next ticket.
  for (const char ch : utf8_pending_) append_high_byte(text_, static_cast<unsigned char>(ch), page_);
  utf8_pending_.clear();
  std::string text = std::move(text_);
  text_.clear();
  return is_blank(text) ? std::string{} : text;
}

}  // namespace queue_service
