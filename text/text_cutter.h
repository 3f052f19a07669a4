#pragma once
// TextCutter: stateless cutting of texts at literal markers, aware of
// GB18030's characters.
//
// A GB18030 four-byte sequence is one character, any other byte of 0x81 or
// above begins a two-byte character (text/text.h); a match is only ever
// accepted on a character boundary, so a marker is never found inside a
// Chinese character or an emoji. Positions are 1-based; -1 means nothing was
// found.
// Safe to call from any number of threads at once. For a given marker every
// operation takes time linear in the text, however many matches there are:
// byte searches find the candidates and a boundary cursor that only moves
// forward judges them.

#include <cstddef>
#include <vector>

#include "text/text.h"

namespace vennorick {

// Position of the first occurrence of needle at or after start (1-based,
// raised to 1 when below) on a character boundary; -1 when there is none or
// when text or needle is empty.
long long locate_text(std::string_view text, std::string_view needle, long long start = 1);

bool text_contains(std::string_view text, std::string_view needle);

// The text in front of the first occurrence; empty when absent.
Text cut_before_first(std::string_view text, std::string_view marker);

// The text behind the last occurrence; empty when absent (an empty marker
// yields the whole text).
Text cut_after_last(std::string_view text, std::string_view marker);

// The text between the first start marker and the first end marker after
// it; empty when either is missing.
Text cut_between(std::string_view text, std::string_view start_marker, std::string_view end_marker);
// The same piece as a view into text, without a copy.
std::string_view view_between(std::string_view text, std::string_view start_marker, std::string_view end_marker);

// Empties pieces, then appends every start-to-end piece in order, at most
// `most` of them; the search for the next piece resumes behind the end
// marker just used. Returns the number of pieces (empty pieces count).
int cut_all_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                    std::vector<Text>& pieces, std::size_t most = static_cast<std::size_t>(-1));

}  // namespace vennorick
