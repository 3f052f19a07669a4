#pragma once
// GbkBoundaryScanner: finds literal byte strings in a text (GB18030, see
// text/text.h), accepting a match only where it starts on a character
// boundary: a GB18030 four-byte sequence is one character, any other byte
// of 0x81 or above starts a two-byte character and the next byte belongs to
// it. So a marker "0" never matches the digit bytes inside a four-byte
// character, nor a marker the back half of one four-byte character and the
// front half of the next.
//
// Whether a position is a boundary depends on every byte in front of it, so
// the scanner keeps a cursor on the last boundary it reached and only ever
// moves it forward. A series of searches with non-decreasing start positions
// costs one pass over the text plus the byte searches; a search that starts
// behind the cursor is still answered correctly, by walking again from the
// first byte. One scanner belongs to one call on one thread.

#include <cstddef>
#include <string_view>

namespace vennorick {

class GbkBoundaryScanner {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  explicit GbkBoundaryScanner(std::string_view text) : text_(text) {}

  // 0-based index of the first boundary occurrence of needle at or after
  // from; npos when there is none or when needle is empty.
  std::size_t find(std::string_view needle, std::size_t from);

  // True when the 0-based index pos (<= size) starts a character.
  bool is_boundary(std::size_t pos);

 private:
  std::size_t raw_find(std::string_view needle, std::size_t from) const;

  std::string_view text_;
  std::size_t cursor_ = 0;  // always a character boundary
};

}  // namespace vennorick
