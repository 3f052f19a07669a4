// Feeds arbitrary texts to url_decode (both forms) and checks the round
// trips through url_encode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text_codec.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text input = bytes_as_text(std::string(reinterpret_cast<const char*>(data), size));

  const Text decoded = url_decode(input, true);
  check(decoded.find('\0') == Text::npos);
  const Text bytes = url_decode(input, false);
  check(bytes.size() <= input.size() && bytes.find('\0') == Text::npos);

  // What encodeURI wrote, decodeURIComponent reads back (as the text's
  // GBK reading, where unreadable bytes already became "?").
  const Text readable = gbk_from_utf8(utf8_from_gbk(input));
  check(url_decode(url_encode(input, true), true) == readable);
  if (input.find('%') == Text::npos) {
    check(bytes == input);
    check(url_decode(url_encode(input, false), false) == input);
    check(decoded == readable);
  }
  return 0;
}
