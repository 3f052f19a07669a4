#include "session/mining_options.h"

namespace vennorick {

namespace {

// Finds needle in text at a character boundary, so that the second byte
// of one character and the first of the next never make a match.
bool holds(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  for (std::size_t i = 0; i + needle.size() <= text.size();) {
    if (text.compare(i, needle.size(), needle) == 0) return true;
    i += character_length(text, i);
  }
  return false;
}

}  // namespace

int character_count(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    i += character_length(text, i);
  }
  return count;
}

bool KeywordFilter::accepts(std::string_view keyword) const {
  if (!include.empty()) {
    bool any = false;
    for (const Text& word : include) any = any || holds(keyword, word);
    if (!any) return false;
  }
  for (const Text& word : exclude) {
    if (holds(keyword, word)) return false;
  }
  const int length = character_count(keyword);
  if (min_length > 0 && length < min_length) return false;
  if (max_length > 0 && length > max_length) return false;
  return true;
}

}  // namespace vennorick
