// Feeds arbitrary answer bodies through a service's decoding, extraction
// and clean-up (the path from a response body to the texts a task records)
// and checks that every result is a proper keyword text: not empty, one
// line, no control character, no blanks at its ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_control(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool cuts_only(const ExtractionRule& rule) {
  for (const CleanupStep& step : rule.cleanup) {
    if (step.kind != CleanupKind::none && step.kind != CleanupKind::skip_when_empty) return false;
  }
  return true;
}

}  // namespace

// Layout: [catalogue row choice][response body...].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const SuggestionSource& source = source_row(1 + data[0] % source_count);
  const Bytes body(reinterpret_cast<const char*>(data + 1), size - 1);

  const Text answer = decode_answer(source, body);
  check(answer.find('\0') == Text::npos);
  // The answer with every control character as a blank, as suggestions
  // have them.
  Text blanked = answer;
  for (char& c : blanked) {
    if (is_control(c)) c = ' ';
  }
  for (const Text& s : suggestions_from_answer(source, answer)) {
    check(!s.empty());
    // One line, without blanks at its ends.
    for (char c : s) check(!is_control(c));
    check(s.front() != ' ' && s.back() != ' ');
    // Without clean-up a suggestion is a piece of the answer.
    if (cuts_only(source.rule)) check(blanked.find(s) != Text::npos);
  }
  return 0;
}
