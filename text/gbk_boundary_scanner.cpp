#include "text/gbk_boundary_scanner.h"

#include <cstdint>
#include <cstring>

#include "text/text.h"

namespace vennorick {

std::size_t GbkBoundaryScanner::raw_find(std::string_view needle, std::size_t from) const {
  const char* const base = text_.data();
  const std::size_t m = needle.size();
  const char* p = base + from;
  const char* const last = base + text_.size() - m;  // last possible start
  // memchr on the first byte is fastest while that byte is rare; once it
  // keeps leading to false starts, the two-way search of memmem takes over,
  // so a frequent first byte never makes the search slow.
  std::size_t false_starts = 0;
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return npos;
    if (std::memcmp(p + 1, needle.data() + 1, m - 1) == 0) return static_cast<std::size_t>(p - base);
    ++p;
    if (++false_starts > 8 + static_cast<std::size_t>(p - (base + from)) / 64) {
      const void* hit = ::memmem(p, static_cast<std::size_t>(base + text_.size() - p), needle.data(), m);
      return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : npos;
    }
  }
  return npos;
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
      std::size_t step = 1;
      if (bytes[cursor_] >= 0x81) step = four_byte_character_at(text_, cursor_) ? 4 : 2;
      if (cursor_ + step > pos) return false;  // pos is inside a character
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
