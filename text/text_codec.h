#pragma once
// TextCodec: stateless conversions between the program's GBK texts and the
// outside world (UTF-8, percent-encoding, "\u" escapes). GBK is code page
// 936 through iconv ("CP936"); every function is safe to call from many
// threads at once.

#include "text/text.h"

namespace vennorick {

// A response body in charset (UTF-8 when empty) as GBK text. A character GBK
// lacks becomes "?"; a leading byte-order mark is dropped; an invalid byte
// sequence becomes one "?" (the longest prefix of it that could have begun
// a character, at least one byte) and decoding goes on, so one bad byte
// loses no answer. A zero character produces nothing (a Text holds no zero
// bytes). Other charsets are any name iconv knows, in any case; a charset
// it does not know gives "". An empty body gives "".
Text decode_bytes(std::string_view body, std::string_view charset = "utf-8");

// utf8 true: ECMAScript encodeURI of the string the text stands for
// (upper-case hex; a byte that is no GBK character stands for "?").
// utf8 false: the GBK percent form.
Text url_encode(std::string_view text, bool utf8 = false);

// utf8 true: ECMAScript decodeURIComponent, written in GBK ("?" for what GBK
// lacks, nothing for a zero character); malformed input gives "".
// utf8 false: percent decoding over GBK characters; a "%" and the two
// characters after it become one byte, read from their leading hexadecimal
// digits (0 when there is none); a "%" with fewer than two characters
// behind it stays as it is, and the text ends at a decoded zero byte.
Text url_decode(std::string_view text, bool utf8 = false);

// Replaces text by its form with every "\u" escape undone. Escapes are
// found on character boundaries only; each takes the next four characters
// ("0" when fewer), each pair read from its leading hexadecimal digits; a
// code unit of 0 produces nothing, one GBK lacks (a surrogate half too)
// gives "?", and the rest of the piece follows unchanged.
void unescape_unicode(Text& text);

// Plain conversions used at the program's borders (SQLite, files, Qt).
// Characters the target cannot hold become "?"; invalid input sequences
// become "?" too (in GBK: a well-formed pair that names no character is one
// "?", any other stray byte is one "?" and the byte after it is read anew).
// Zero bytes pass through.
std::string utf8_from_gbk(std::string_view gbk);
Text gbk_from_utf8(std::string_view utf8);

// True when bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// A UTF-8 literal of the source code as the program's GBK text, for the
// system's fixed messages and captions: gbk("导入完毕！").
Text gbk(std::string_view utf8_literal);

}  // namespace vennorick
