// Feeds arbitrary texts to unescape_unicode and checks what must hold for
// any input: it grows the text by at most one byte per escape ("\u1" is
// U+1000, four bytes in GB18030), never writes a zero byte, keeps the text
// in front of the first escape and leaves a text without escapes alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text_codec.h"
#include "text/text_cutter.h"

using namespace vennorick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text original(reinterpret_cast<const char*>(data), size);
  Text text = original;
  unescape_unicode(text);
  const auto check = [](bool condition) {
    if (!condition) std::abort();
  };
  std::size_t escapes = 0;
  for (std::size_t at = original.find("\\u"); at != Text::npos; at = original.find("\\u", at + 1)) ++escapes;
  check(text.size() <= original.size() + escapes);
  if (original.find('\0') == Text::npos) check(text.find('\0') == Text::npos);
  const long long first = locate_text(original, "\\u");
  if (first == -1) {
    check(text == original);
  } else {
    const Text front = original.substr(0, static_cast<std::size_t>(first - 1));
    check(text.compare(0, front.size(), front) == 0);
  }
  return 0;
}
