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

// UTF-8 to code page 936.
std::string convert_utf8_to_gbk(std::string_view utf8);

// Code page 936 to UTF-8. A well-formed pair (0x81-0xFE, then 0x40-0xFE
// but 0x7F) that names no character becomes one "?"; any other byte that
// starts no character (0xFF, a lead byte before a byte that cannot follow
// it) becomes "?" on its own.
std::string convert_gbk_to_utf8(std::string_view gbk);

// Any charset iconv knows to UTF-8; an invalid byte becomes "?". Returns
// false when iconv does not know the charset.
bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8);

}  // namespace vennorick
