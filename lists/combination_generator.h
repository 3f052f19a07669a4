#pragma once
// The combination generator: every combination of a chain of segment lists,
// streamed to a sink through two large buffers (one is filled while the
// other is written on a helper thread), so that memory stays small and flat
// whatever the size of the output (ten lists of ten lines are ten billion
// lines).
//
// One combined keyword is a segment of list 1, the separator, then one
// segment of each later list, directly one after the other; each is followed
// by "\r\n". List 1 varies slowest and the last list fastest, every list in
// line order.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "files/byte_sink.h"
#include "lists/segment_lists.h"

namespace vennorick {

enum class CombinationOutcome { done, write_failed, stopped };

struct CombinationOptions {
  // Called with 0 at the start and then whenever the whole per cent of
  // combinations formed rises, up to 100 at the end; on the calling thread.
  std::function<void(int percent)> progress;
  // When set and raised, the generator stops at its next buffer flush.
  const std::atomic<bool>* stop = nullptr;
  // Size of each of the two buffers. The sink is called on a helper thread,
  // one write at a time and in order.
  std::size_t buffer_size = std::size_t{4} << 20;
};

// Writes every combination of chain to sink. An empty chain writes nothing.
CombinationOutcome generate_combinations(const std::vector<SegmentList>& chain, std::string_view separator,
                                         ByteSink& sink, const CombinationOptions& options = {});

// The number of combined keywords (the product of the lists' lengths), as a
// floating value since it may exceed every integer type.
double combination_count(const std::vector<SegmentList>& chain);

}  // namespace vennorick
