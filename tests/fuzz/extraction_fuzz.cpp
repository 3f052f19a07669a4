// Feeds arbitrary answer bodies through a service's decoding, extraction
// and clean-up (the path from a response body to the texts a task records)
// and checks that every result is a proper keyword text.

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
  for (const Text& s : suggestions_from_answer(source, answer)) {
    check(!s.empty());
    check(s.find('\0') == Text::npos);
    // Without clean-up a suggestion is a piece of the answer.
    if (cuts_only(source.rule)) check(answer.find(s) != Text::npos);
  }
  return 0;
}
