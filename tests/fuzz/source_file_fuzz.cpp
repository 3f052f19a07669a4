// Feeds arbitrary source files to the reader over the built-in catalogue:
// it never crashes, a refused file leaves the catalogue as it was and says
// "FILE:LINE: ...", and an accepted one gives a catalogue whose sources can
// all build a request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "collect/source_catalogue.h"
#include "collect/source_file.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const std::vector<SuggestionSource>& builtin_rows() {
  static const std::vector<SuggestionSource> rows = [] {
    std::vector<SuggestionSource> out;
    std::string error;
    check(read_source_file(builtin_source_file(), "built-in", out, true, error));
    return out;
  }();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<SuggestionSource> catalogue = builtin_rows();
  std::string error;
  if (!read_source_file(text, "f.toml", catalogue, false, error)) {
    check(error.rfind("f.toml:", 0) == 0);
    check(catalogue.size() == builtin_rows().size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) check(catalogue[i].name == builtin_rows()[i].name);
    return 0;
  }
  check(catalogue.size() >= builtin_rows().size());
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const SuggestionSource& s = catalogue[i];
    check(s.order == static_cast<int>(i + 1));
    check(s.has_check_box() == (i < static_cast<std::size_t>(source_count)));
    check(!s.name.empty() && !s.label.empty());
    check(s.scheme == "http" || s.scheme == "https");
    const SourceRequest request = build_source_request(s, "kw", "kw");
    check(request.url.rfind(s.scheme + "://", 0) == 0);
  }
  return 0;
}
