#include "text/text_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/gbk_boundary_scanner.h"
#include "text/iconv_converter.h"

namespace vennorick {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_percent(std::string& out, unsigned char byte) {
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0x0F];
}

// A Text holds no zero bytes: a zero character produces nothing.
Text without_zero_bytes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The euro sign: code page 936 has it as the single byte 0x80, GB18030 as
// 0xA2E3 (where 0x80 is no character).
constexpr std::string_view kCp936Euro = "\x80";
constexpr std::string_view kGb18030Euro = "\xA2\xE3";

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The charset names that mean code page 936 or GB18030 (the labels browsers
// read with one GBK/gb18030 decoder, and iconv's names for code page 936):
// decode_bytes reads them all as GB18030 with 0x80 as the euro sign.
bool names_gbk_or_gb18030(std::string_view name) {
  static constexpr std::string_view names[] = {"gbk",     "gb2312",      "gb_2312",         "gb_2312-80", "csgb2312",
                                               "chinese", "iso-ir-58",   "csiso58gb231280", "x-gbk",      "cp936",
                                               "ms936",   "windows-936", "gb18030"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Replaces every occurrence of from (a whole character) that starts on a
// character boundary by to, copying the rest as it is.
std::string replace_character(std::string_view text, std::string_view from, std::string_view to) {
  std::size_t hit = text.find(from);
  if (hit == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;  // text in front of it is in out
  std::size_t i = 0;       // a character boundary, only ever moved forward
  while (hit != std::string_view::npos) {
    while (i < hit) i += character_length(text, i);
    if (i == hit) {
      out.append(text.substr(copied, hit - copied));
      out.append(to);
      i = copied = hit + from.size();
    }
    // A match that starts in front of i would start inside a character.
    hit = text.find(from, i);
  }
  out.append(text.substr(copied));
  return out;
}

// True for the characters ECMAScript encodeURI leaves as they are.
bool kept_by_encode_uri(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kept = "-_.!~*'();/?:@&=+$,#";
  return kept.find(static_cast<char>(c)) != std::string_view::npos;
}

// ECMAScript decodeURIComponent over UTF-8; false for malformed input.
bool decode_uri_component(std::string_view in, std::string& out) {
  const auto escape_at = [&in](std::size_t i, unsigned char& byte) {
    if (i + 3 > in.size() || in[i] != '%') return false;
    const int high = hex_value(in[i + 1]);
    const int low = hex_value(in[i + 2]);
    if (high < 0 || low < 0) return false;
    byte = static_cast<unsigned char>(high * 16 + low);
    return true;
  };
  out.clear();
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '%') {
      out += in[i++];
      continue;
    }
    unsigned char lead;
    if (!escape_at(i, lead)) return false;
    i += 3;
    std::string sequence(1, static_cast<char>(lead));
    int length = 0;  // from the lead byte's high bits; 0 when it cannot lead
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    } else {
      return false;
    }
    for (int k = 1; k < length; ++k) {
      unsigned char next;
      if (!escape_at(i, next) || (next & 0xC0) != 0x80) return false;
      sequence += static_cast<char>(next);
      i += 3;
    }
    if (utf8_sequence_length(sequence) != length) return false;  // overlong, surrogate, too large
    out += sequence;
  }
  return true;
}

// Value of a pair of characters read from its leading hexadecimal digits.
int leading_hex_pair(std::string_view first, std::string_view second) {
  if (first.size() != 1 || hex_value(first[0]) < 0) return 0;
  const int high = hex_value(first[0]);
  if (second.size() != 1 || hex_value(second[0]) < 0) return high;
  return high * 16 + hex_value(second[0]);
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text form of one code point ("" for 0, "?" for a surrogate half).
Text text_of_code_point(std::uint32_t cp) {
  if (cp == 0) return Text();
  if (cp < 0x80) return Text(1, static_cast<char>(cp));
  if (cp >= 0xD800 && cp <= 0xDFFF) return Text("?");
  std::string utf8;
  append_utf8(utf8, cp);
  return convert_utf8_to_gbk(utf8);
}

}  // namespace

std::string utf8_from_gbk(std::string_view gbk) { return convert_gbk_to_utf8(gbk); }

Text text_from_cp936(std::string_view bytes) {
  if (std::memchr(bytes.data(), 0x80, bytes.size()) == nullptr) return Text(bytes);
  return replace_character(bytes, kCp936Euro, kGb18030Euro);
}

std::string cp936_from_text(std::string_view text) { return replace_character(text, kGb18030Euro, kCp936Euro); }

Text gbk_from_utf8(std::string_view utf8) { return convert_utf8_to_gbk(utf8); }

Text gbk(std::string_view utf8_literal) { return convert_utf8_to_gbk(utf8_literal); }

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = utf8_sequence_length(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

Text decode_bytes(std::string_view body, std::string_view charset) {
  if (body.empty()) return Text();
  std::string name = lower_ascii(trim(charset));
  if (name.empty()) name = "utf-8";
  std::string utf8;
  if (name == "utf-8" || name == "utf8") {
    utf8.assign(body);
  } else if (names_gbk_or_gb18030(name)) {
    // As browsers read them: GB18030, and 0x80 is the euro sign of code page 936.
    utf8 = convert_gbk_to_utf8(text_from_cp936(body));
  } else if (!convert_to_utf8(body, name, utf8)) {
    return Text();  // a charset nobody knows: nothing can be read
  }
  std::string_view chars = utf8;
  if (chars.substr(0, kUtf8Bom.size()) == kUtf8Bom) chars.remove_prefix(kUtf8Bom.size());
  return without_zero_bytes(convert_utf8_to_gbk(chars));
}

Text url_encode(std::string_view text, bool utf8) {
  Text out;
  if (utf8) {
    const std::string chars = utf8_from_gbk(text);
    out.reserve(chars.size() * 3);
    for (const char c : chars) {
      const auto byte = static_cast<unsigned char>(c);
      if (kept_by_encode_uri(byte)) {
        out += c;
      } else {
        append_percent(out, byte);
      }
    }
    return out;
  }
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "/", "+", "=" and "@" are escaped too; the output of one of these
    // replacements never holds another, so doing them in one pass is the same
    // as doing them one after another.
    if (byte >= 0x21 && byte <= 0x7A && c != '/' && c != '+' && c != '=' && c != '@') {
      out += c;
    } else {
      append_percent(out, byte);
    }
  }
  return out;
}

Text url_decode(std::string_view text, bool utf8) {
  if (utf8) {
    std::string decoded;
    if (!decode_uri_component(utf8_from_gbk(text), decoded)) return Text();
    return without_zero_bytes(gbk_from_utf8(decoded));
  }
  // Walked by characters, so a "%" that is the second byte of a two-byte
  // character is no escape. A "%" takes the two characters after it
  // whatever they are, their value read from their leading hexadecimal
  // digits ("%4z" is 4, "%zz" is 0). A "%" with fewer than two characters
  // behind it has nothing to read and stays as it stands, with what follows.
  const auto width_at = [text](std::size_t at) { return character_length(text, at); };
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t width = width_at(i);
    if (text[i] == '%' && i + 1 < text.size()) {
      const std::size_t first = i + 1;
      const std::size_t second = first + width_at(first);
      if (second < text.size()) {
        const std::size_t end = second + width_at(second);
        const int value = leading_hex_pair(text.substr(first, second - first), text.substr(second, end - second));
        bytes += static_cast<char>(value);
        i = end;
        continue;
      }
    }
    bytes.append(text.substr(i, width));
    i += width;
  }
  return bytes_as_text(bytes);
}

void unescape_unicode(Text& text) {
  constexpr std::string_view kEscape = "\\u";
  GbkBoundaryScanner scanner(text);
  std::size_t at = scanner.find(kEscape, 0);
  if (at == GbkBoundaryScanner::npos) return;
  const std::string_view source = text;
  Text out(source.substr(0, at));
  std::uint32_t high = 0;  // a high surrogate whose escape ended its piece
  while (at != GbkBoundaryScanner::npos) {
    const std::size_t begin = at + kEscape.size();
    at = scanner.find(kEscape, begin);
    const std::size_t end = at == GbkBoundaryScanner::npos ? source.size() : at;
    std::string_view piece = source.substr(begin, end - begin);
    // The first four characters (a piece starts on a boundary), "0" when short.
    std::string_view chars[4] = {"0", "0", "0", "0"};
    for (auto& c : chars) {
      if (piece.empty()) break;
      const std::size_t length = character_length(piece, 0);
      c = piece.substr(0, length);
      piece.remove_prefix(length);
    }
    const auto unit =
        static_cast<std::uint32_t>(leading_hex_pair(chars[0], chars[1]) * 256 + leading_hex_pair(chars[2], chars[3]));
    if (high != 0) {
      const std::uint32_t first = high;
      high = 0;
      if (is_low_surrogate(unit)) {  // "\ud83d\ude00": one character
        out += text_of_code_point(0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
        out += piece;
        continue;
      }
      out += '?';  // a high surrogate alone
    }
    if (is_high_surrogate(unit) && piece.empty() && at != GbkBoundaryScanner::npos) {
      high = unit;  // its low half may be the next escape
      continue;
    }
    out += text_of_code_point(unit);
    out += piece;
  }
  text = std::move(out);
}

}  // namespace vennorick
