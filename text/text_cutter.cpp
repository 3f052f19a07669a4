/*
 * Cuts texts at literal markers. Each function builds its own GbkBoundaryScanner over the text and
 * asks it for the next match at or after a byte offset, so nothing is kept between calls.
 * locate_text turns the scanner's 0-based offsets into 1-based positions, and the cutting
 * functions slice the text at a match offset plus the marker's length.
 */
#include "text/text_cutter.h"

#include "text/gbk_boundary_scanner.h"

namespace vennorick {

long long locate_text(std::string_view text, std::string_view needle, long long start) {
  if (text.empty() || needle.empty()) return -1;
  // Any start of 1 or below searches from byte 0. A start of 3 searches from byte offset 2, and a
  // match there is returned as 3.
  const long long from = start > 1 ? start - 1 : 0;
  // A start one past the last byte still reaches the scanner, while any later start gives -1 at
  // once.
  if (static_cast<unsigned long long>(from) > text.size()) return -1;
  GbkBoundaryScanner scanner(text);
  const std::size_t hit = scanner.find(needle, static_cast<std::size_t>(from));
  return hit == GbkBoundaryScanner::npos ? -1 : static_cast<long long>(hit) + 1;
}

bool text_contains(std::string_view text, std::string_view needle) { return locate_text(text, needle, 1) != -1; }

Text cut_before_first(std::string_view text, std::string_view marker) {
  GbkBoundaryScanner scanner(text);
  const std::size_t hit = scanner.find(marker, 0);
  return hit == GbkBoundaryScanner::npos ? Text() : Text(text.substr(0, hit));
}

Text cut_after_last(std::string_view text, std::string_view marker) {
  if (marker.empty()) return Text(text);
  GbkBoundaryScanner scanner(text);
  std::size_t last = GbkBoundaryScanner::npos;
  // Overlapping occurrences count, so every search resumes one byte on.
  for (std::size_t hit = scanner.find(marker, 0); hit != GbkBoundaryScanner::npos;
       hit = scanner.find(marker, hit + 1)) {
    last = hit;
  }
  // With text "a,b,c" and marker ",", the last hit is offset 3, so the result is "c".
  return last == GbkBoundaryScanner::npos ? Text() : Text(text.substr(last + marker.size()));
}

std::string_view view_between(std::string_view text, std::string_view start_marker, std::string_view end_marker) {
  GbkBoundaryScanner scanner(text);
  const std::size_t p = scanner.find(start_marker, 0);
  if (p == GbkBoundaryScanner::npos) return std::string_view();
  // The end marker is searched only behind the start marker, so with both markers "x" in "axbxc"
  // the piece is "b".
  const std::size_t a = p + start_marker.size();
  const std::size_t q = scanner.find(end_marker, a);
  if (q == GbkBoundaryScanner::npos) return std::string_view();
  return text.substr(a, q - a);
}

Text cut_between(std::string_view text, std::string_view start_marker, std::string_view end_marker) {
  return Text(view_between(text, start_marker, end_marker));
}

int cut_all_between(std::string_view text, std::string_view start_marker, std::string_view end_marker,
                    std::vector<Text>& pieces, std::size_t most) {
  pieces.clear();
  GbkBoundaryScanner scanner(text);
  std::size_t p = scanner.find(start_marker, 0);
  while (p != GbkBoundaryScanner::npos && pieces.size() < most) {
    const std::size_t a = p + start_marker.size();
    const std::size_t q = scanner.find(end_marker, a);
    // A start marker with no end after it ends the loop, and the pieces found before it stay.
    if (q == GbkBoundaryScanner::npos) break;
    pieces.emplace_back(text.substr(a, q - a));
    // Resume behind the end marker: one occurrence never closes one piece
    // and opens the next.
    p = scanner.find(start_marker, q + end_marker.size());
  }
  return static_cast<int>(pieces.size());
}

}  // namespace vennorick
