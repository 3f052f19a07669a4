#pragma once
// Byte-level conversions through glibc iconv, with the program's rule for
// what cannot be converted: every invalid input sequence and every
// character the target lacks becomes one "?", and conversion goes on.
//
// An iconv descriptor keeps shift state and must not be shared between
// threads, so each thread keeps its own descriptors (opened on first use,
// closed when the thread ends). Where iconv lacks the code page (no gconv
// modules), a conversion that needs it gives "".

#include <string>
#include <string_view>

namespace vennorick {

// Length of the UTF-8 character at the start of bytes (not empty): a
// positive length for a valid, complete sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF), otherwise minus the length of the
// longest prefix that could have begun a valid sequence (at least 1).
int utf8_sequence_length(std::string_view bytes);

// UTF-8 to GB18030 (iconv "GB18030"), which holds every Unicode character.
std::string convert_utf8_to_gbk(std::string_view utf8);

// GB18030 to UTF-8. A well-formed pair (0x81-0xFE, then 0x40-0xFE but
// 0x7F) or four-byte sequence (0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39)
// that names no character becomes one "?"; any other byte that starts no
// character (0x80, 0xFF, a lead byte before bytes that cannot follow it or
// at the end) becomes "?" on its own, and the byte after it is read anew.
std::string convert_gbk_to_utf8(std::string_view gbk);

// Any charset iconv knows to UTF-8; an invalid byte becomes "?", a sequence
// cut off at the end one "?". Returns false when iconv does not know the
// charset.
bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8);

}  // namespace vennorick
