#include "text/gbk_boundary_scanner.h"

#include <cstdint>
#include <cstring>

namespace vennorick {

std::size_t GbkBoundaryScanner::raw_find(std::string_view needle, std::size_t from) const {
  const char* base = text_.data();
  const std::size_t left = text_.size() - from;
  const void* hit = needle.size() == 1 ? std::memchr(base + from, needle[0], left)
                                       : ::memmem(base + from, left, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : npos;
}

bool GbkBoundaryScanner::is_boundary(std::size_t pos) {
  if (pos < cursor_) cursor_ = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  while (cursor_ < pos) {
    // Runs without high bytes hold only one-byte characters: skip them by words.
    if (pos - cursor_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + cursor_, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        cursor_ += 8;
        continue;
      }
    }
    const std::size_t stop = pos - cursor_ < 8 ? pos : cursor_ + 8;
    while (cursor_ < stop) {
      const std::size_t step = bytes[cursor_] >= 0x81 ? 2 : 1;
      if (cursor_ + step > pos) return false;  // pos is a second byte
      cursor_ += step;
    }
  }
  return cursor_ == pos;
}

std::size_t GbkBoundaryScanner::find(std::string_view needle, std::size_t from) {
  while (!needle.empty() && from <= text_.size() && needle.size() <= text_.size() - from) {
    const std::size_t hit = raw_find(needle, from);
    if (hit == npos) return npos;
    if (is_boundary(hit)) return hit;
    from = hit + 1;
  }
  return npos;
}

}  // namespace vennorick
