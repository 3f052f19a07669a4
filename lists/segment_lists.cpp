/*
 * Cuts a segment box's text into lines at each CRLF, and collects the segment lists, from the
 * first on, up to the first empty one.
 */
#include "lists/segment_lists.h"

namespace vennorick {

SegmentList split_segments(std::string_view text) {
  SegmentList segments;
  constexpr std::string_view line_end = "\r\n";
  while (!text.empty()) {
    std::size_t end = text.find(line_end);
    segments.emplace_back(text.substr(0, end));
    // Without a further CRLF the rest was the last segment: "a\r\nb" gives "a", "b", while "a\r\n"
    // empties the text after "a" and adds nothing more.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + line_end.size());
  }
  return segments;
}

std::vector<SegmentList> combination_chain(const std::array<SegmentList, segment_box_count>& lists) {
  std::vector<SegmentList> chain;
  // A chain needs both of the first two lists.
  if (lists[0].empty() || lists[1].empty()) return chain;
  for (const SegmentList& list : lists) {
    if (list.empty()) break;
    chain.push_back(list);
  }
  return chain;
}

}  // namespace vennorick
