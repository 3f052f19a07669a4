#pragma once
// The maker's optional branding file beside the program, D + "/VXsoft.dll":
// a scrambled text whose official name, when present, is put in front of
// the window's caption.
//
// The file is wrapped in layers, from the outside in: hexadecimal text of
// bytes scrambled with the key "PLwand7", Base64, hexadecimal text scrambled
// with "PLwand4", percent-encoded UTF-8, and finally GBK text with entries
// such as 官方名称＝"name". The scrambling is an RC4-like stream whose
// indices run one ahead of textbook RC4; the maker's files depend on that.
//
// BrandingReader runs once on the window's thread during start-up.

#include <string_view>

#include "port/program_paths.h"
#include "port/window_port.h"
#include "text/text.h"

namespace vennorick {

// data XOR the key stream of key (scrambles and unscrambles alike). An empty
// key gives data unchanged.
Bytes branding_key_stream_xor(std::string_view data, std::string_view key);

// Commas removed, the hexadecimal digits (either case) read two at a time
// (a lone last digit alone), the bytes unscrambled with key and taken as
// text. Empty when the text holds anything but hexadecimal digits and
// commas.
Text unscramble_hex_rc4(std::string_view text, std::string_view key);

// Blanks, ideographic blanks and CR LF pairs removed, then Base64 decoded
// four characters at a time; "=" ends a group and the padding bytes are
// dropped. Taken as text.
Text decode_base64_text(std::string_view text);

// The official name in the contents of a branding file; empty when the
// file does not decode to a text that holds one.
Text official_name_from_branding(std::string_view file_bytes);

class BrandingReader {
 public:
  BrandingReader(WindowPort& window, ProgramPaths paths);

  // Reads D + "/VXsoft.dll" and prefixes the caption with the official name
  // and a blank. False when there is no branding file.
  bool apply();

  const Text& official_name() const { return official_name_; }

 private:
  WindowPort& window_;
  ProgramPaths paths_;
  Text official_name_;
};

}  // namespace vennorick
