#pragma once
// The program's two string kinds.
//
// Text: a GB18030 byte string without embedded zero bytes. GB18030 is a
// superset of GBK (code page 936) that encodes every GBK character with the
// same bytes and every other Unicode character too, in four bytes. Every
// literal, message and file name inside the program is a Text; positions in
// texts are 1-based byte positions. (Many names and comments still say
// "GBK" for the program's texts, as they did before GB18030.)
//
// Bytes: a byte string that may hold zero bytes (request and response
// bodies, files read whole). Taking Bytes as text reads them up to the
// first zero byte, without conversion.

#include <cstddef>
#include <string>
#include <string_view>

namespace vennorick {

using Text = std::string;
using Bytes = std::string;

// Bytes taken as text: everything in front of the first zero byte.
inline Text bytes_as_text(std::string_view bytes) { return Text(bytes.substr(0, bytes.find('\0'))); }

// Whether text holds a GB18030 four-byte sequence at byte at: 0x81-0xFE,
// 0x30-0x39, 0x81-0xFE, 0x30-0x39.
inline bool four_byte_character_at(std::string_view text, std::size_t at) {
  if (at + 3 >= text.size()) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data()) + at;
  return b[0] >= 0x81 && b[0] <= 0xFE && b[1] >= 0x30 && b[1] <= 0x39 && b[2] >= 0x81 && b[2] <= 0xFE && b[3] >= 0x30 &&
         b[3] <= 0x39;
}

// Length in bytes of the character that starts at byte at (< text.size()),
// the rule every walk over a text's characters follows: a four-byte
// sequence (above) is one character; any other byte of 0x81 or above with a
// byte behind it begins a two-byte character; everything else is one byte.
// In valid text no byte of a character after its first is below 0x30, and
// the only ones below 0x40 are a four-byte character's second and fourth
// bytes (the digits "0" to "9").
inline std::size_t character_length(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x81 || at + 1 >= text.size()) return 1;
  return four_byte_character_at(text, at) ? 4 : 2;
}

}  // namespace vennorick
