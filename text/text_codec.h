#pragma once
// TextCodec: stateless conversions between the program's texts (GB18030,
// see text/text.h) and the outside world (UTF-8, percent-encoding, "\u"
// escapes, code page 936). GB18030 goes through iconv ("GB18030"); every
// function is safe to call from many threads at once. Names that say "gbk"
// mean the program's text.
//
// The euro sign: code page 936 has it as the byte 0x80, GB18030 as 0xA2E3
// (0x80 is no GB18030 character). A text holds 0xA2E3. Bytes read as GBK
// (files, answers of a source that decodes "gbk", a body in a GBK or
// GB18030 charset) turn a 0x80 standing alone into 0xA2E3, as browsers read
// such pages; what the program writes as GBK (cp936_from_text) turns it back
// into 0x80, as code page 936 wrote it, so a GBK file read and written again
// keeps its bytes. UTF-8 and GB18030 output carry the euro sign as such.

#include "text/text.h"

namespace vennorick {

// A response body in charset (UTF-8 when empty) as text. A leading
// byte-order mark is dropped; an invalid byte sequence becomes one "?" (in
// UTF-8 the longest prefix of it that could have begun a character, at
// least one byte) and decoding goes on, so one bad byte loses no answer. A
// zero character produces nothing (a Text holds no zero bytes). The names
// of GBK and GB18030 (gbk, gb2312, cp936, gb18030 and the like) are read as
// GB18030 with 0x80 as the euro sign; other charsets are any name iconv
// knows, in any case; a charset iconv does not know gives "". An empty body
// gives "".
Text decode_bytes(std::string_view body, std::string_view charset = "utf-8");

// utf8 true: ECMAScript encodeURI of the string the text stands for
// (upper-case hex; a byte that is no character stands for "?").
// utf8 false: the GBK percent form: the text's bytes, so GB18030's for a
// character outside GBK and for the euro sign (%A2%E3).
Text url_encode(std::string_view text, bool utf8 = false);

// utf8 true: ECMAScript decodeURIComponent, written as text (nothing for a
// zero character); malformed input gives "".
// utf8 false: percent decoding over the text's characters; a "%" and the
// two characters after it become one byte, read from their leading
// hexadecimal digits (0 when there is none); a "%" with fewer than two
// characters behind it stays as it is, and the text ends at a decoded zero
// byte.
Text url_decode(std::string_view text, bool utf8 = false);

// Replaces text by its form with every "\u" escape undone. Escapes are
// found on character boundaries only; each takes the next four characters
// ("0" when fewer), each pair read from its leading hexadecimal digits; a
// code unit of 0 produces nothing, a high surrogate whose escape is followed
// at once by the escape of a low surrogate makes one character with it
// ("\ud83d\ude00" is U+1F600), any other surrogate half gives "?", and the
// rest of the piece follows unchanged.
void unescape_unicode(Text& text);

// Plain conversions used at the program's borders (SQLite, files, Qt).
// Characters the target cannot hold become "?" (GB18030 holds every
// Unicode character but a few private-use ones); invalid input sequences become "?" too (in GB18030:
// a well-formed pair or four-byte sequence that names no character is one
// "?", any other stray byte is one "?" and the byte after it is read anew).
// Zero bytes pass through.
std::string utf8_from_gbk(std::string_view gbk);
Text gbk_from_utf8(std::string_view utf8);

// Bytes in code page 936 (a file or an answer taken as GBK) as text: every
// 0x80 that stands as a character of its own becomes the euro sign 0xA2E3;
// every other byte stays, so GB18030 bytes pass unchanged. Zero bytes pass.
Text text_from_cp936(std::string_view bytes);

// Text in the form the program writes where GBK is asked for (the files the
// window writes, the command line's -e gbk): the euro sign 0xA2E3 becomes
// code page 936's 0x80, every other byte stays. So each GBK character is
// written as GBK writes it, and a character outside GBK in its GB18030
// four-byte form (a GBK reader shows junk for just that character, a
// GB18030 reader, Vennorick's imports among them, the character).
std::string cp936_from_text(std::string_view text);

// True when bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// A UTF-8 literal of the source code as the program's text, for the
// system's fixed messages and captions: gbk("导入完毕！").
Text gbk(std::string_view utf8_literal);

}  // namespace vennorick
