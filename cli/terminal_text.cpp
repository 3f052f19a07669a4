/*
 * Escapes control bytes so that a suggestion shown on a terminal cannot act on it.
 */
#include "cli/terminal_text.h"

namespace vennorick::cli {

std::string terminal_safe_text(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // High nibble, then low: byte 0x1b gives "1" and "b".
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vennorick::cli
