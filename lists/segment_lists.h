#pragma once
// The segment lists of the combination page and the chain of lists that is
// multiplied out.

#include <array>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vennorick {

constexpr int segment_box_count = 10;

using SegmentList = std::vector<Text>;

// A segment box's text split at every "\r\n". A blank line is an empty
// segment; a final "\r\n" adds none; an empty text is an empty list (and a
// text of one line break is one empty segment).
SegmentList split_segments(std::string_view text);

// Lists 1 and 2, then 3, 4, ... up to the first empty list among 3 to 10
// (later lists are ignored). Empty when list 1 or list 2 is empty.
std::vector<SegmentList> combination_chain(const std::array<SegmentList, segment_box_count>& lists);

}  // namespace vennorick
