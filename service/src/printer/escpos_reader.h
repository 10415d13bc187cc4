#pragma once

#include "printer/code_page.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

// Reads a print job as it arrives, in chunks cut anywhere: the text of each ticket, in UTF-8
// by the code page the till selected, without commands, images, barcodes or QR codes; and
// the answers that a printer online with paper gives to the status requests among them.
// Garbage costs nothing but the bytes it spoils; memory stays bounded whatever comes.
class EscPosReader {
 public:
  // Far more than a kitchen ticket; the rest of a longer one is not read.
  static constexpr std::size_t kMaxTicketText = std::size_t{64} * 1024;

  struct Output {
    std::string status_answers;
    std::vector<std::string> tickets;  // each ended by a cut
  };

  Output feed(std::string_view bytes);
  // The text after the last cut, when the job has ended; empty when there is none.
  std::string finish();

 private:
  void take_command_byte(unsigned char byte, Output& out);
  void take_text_byte(unsigned char byte);
  void end_ticket(Output& out);

  std::string command_;          // a command whose header is still arriving
  std::uint64_t skip_ = 0;       // data of a command (an image, a QR code) still to come
  int skip_to_nul_ = 0;          // data ended by NUL still to come, at most this much
  int glyphs_left_ = 0;          // user-defined characters still to come, and their height
  int glyph_height_ = 0;
  CodePage page_ = CodePage::Cp437;
  bool page_selected_ = false;   // unselected, UTF-8 is read where it is valid
  bool utf8_mode_ = false;
  std::string utf8_pending_;     // the start of a multibyte character
  std::string text_;
};

}  // namespace queue_service
