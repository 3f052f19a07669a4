// Feeds arbitrary answers and paths to the JSON extraction and checks what
// comes out: never more than the limit, every string valid UTF-8 without
// the removed characters, the same result from the answer inside a JSONP
// callback, and through a pack source's rule only proper keyword texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collect/json_extraction.h"
#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "text/text_codec.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Layout: [path length][path][answer...].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t path_size = std::min<std::size_t>(data[0] % 32, size - 1);
  const std::string path(reinterpret_cast<const char*>(data + 1), path_size);
  const std::string answer(reinterpret_cast<const char*>(data + 1 + path_size), size - 1 - path_size);
  const std::vector<std::string> remove = {"\xEE\x80\x80", "\xEE\x80\x81"};

  std::vector<std::string> out;
  const int n = json_strings_at(path, answer, remove, out, 50);
  check(n == static_cast<int>(out.size()) && out.size() <= 50);
  for (const std::string& s : out) {
    check(is_valid_utf8(s));
    check(s.find("\xEE\x80\x80") == std::string::npos && s.find("\xEE\x80\x81") == std::string::npos);
  }
  // The answer inside a callback gives the same strings.
  if (!json_in_answer(answer).empty()) {
    std::vector<std::string> wrapped;
    json_strings_at(path, "cb(" + std::string(json_in_answer(answer)) + ");", remove, wrapped, 50);
    check(wrapped == out);
  }

  // Through the rule of a pack source (23 onwards): GBK keyword texts.
  const std::span<const SuggestionSource> all = all_sources();
  const SuggestionSource& source = all[22 + data[0] % (all.size() - 22)];
  for (const Text& s : suggestions_from_answer(source, answer)) {
    check(!s.empty() && s.front() != ' ' && s.back() != ' ');
    for (char c : s) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
