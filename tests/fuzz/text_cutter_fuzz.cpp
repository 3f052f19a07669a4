// Feeds arbitrary texts and markers to the cutting operations and checks
// them against the plain reference walk (small inputs) and against what a
// result must be on any input (a real match, on a boundary).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/reference_text_cutter.h"
#include "text/text_cutter.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Layout: [length of a][length of b][start][a][b][text...].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t a_length = static_cast<unsigned char>(input[0]) % 6;
  const std::size_t b_length = static_cast<unsigned char>(input[1]) % 6;
  const long long start = static_cast<signed char>(input[2]);
  input.remove_prefix(3);
  const std::string_view a = input.substr(0, a_length);
  input.remove_prefix(a.size());
  const std::string_view b = input.substr(0, b_length);
  input.remove_prefix(b.size());
  const std::string_view text = input;

  const long long at = locate_text(text, a, start);
  if (at != -1) {
    check(at >= 1 && at >= start && text.substr(static_cast<std::size_t>(at - 1), a.size()) == a);
    check(reference::on_boundary(text, static_cast<std::size_t>(at - 1)));
  }
  check(text_contains(text, a) == (locate_text(text, a) != -1));

  const Text front = cut_before_first(text, a);
  const Text back = cut_after_last(text, a);
  const Text between = cut_between(text, a, b);
  std::vector<Text> pieces = {"stale"};
  const int count = cut_all_between(text, a, b, pieces);
  check(count == static_cast<int>(pieces.size()));
  check(text.substr(0, front.size()) == front);
  check(text.size() >= back.size() && text.substr(text.size() - back.size()) == back);
  check(between.empty() || (count > 0 && pieces[0] == between));

  if (text.size() <= 512) {
    check(at == reference::locate_text(text, a, start));
    check(front == reference::cut_before_first(text, a));
    check(back == reference::cut_after_last(text, a));
    check(between == reference::cut_between(text, a, b));
    check(pieces == reference::cut_all_between(text, a, b));
  }
  return 0;
}
