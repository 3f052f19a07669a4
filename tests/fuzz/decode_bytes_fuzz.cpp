// Feeds arbitrary bodies to decode_bytes and checks that the result is a
// proper text: no zero bytes, readable as GB18030, the same as the plain
// conversion for a valid UTF-8 body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text_codec.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Layout: [charset choice][body...].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view charsets[] = {"",         "utf-8",           "UTF-8",   "gbk",
                                                  "utf-16le", "no-such-charset", "gb18030", "GB2312"};
  const std::string_view charset = charsets[data[0] % std::size(charsets)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const Text text = decode_bytes(body, charset);
  check(text.find('\0') == Text::npos);
  check(is_valid_utf8(utf8_from_gbk(text)));
  const bool utf8 = charset.empty() || charset == "utf-8" || charset == "UTF-8";
  if (utf8) {
    // Every input byte yields at most two output bytes (ö: two UTF-8
    // bytes, four GB18030 bytes).
    check(text.size() <= 2 * body.size());
    if (is_valid_utf8(body) && body.find('\0') == std::string_view::npos && body.substr(0, 3) != "\xEF\xBB\xBF") {
      check(text == gbk_from_utf8(body));
    }
  }
  if (charset == "gbk" || charset == "gb18030" || charset == "GB2312") {
    // Read as GB18030 with 0x80 as the euro sign (and a leading U+FEFF as a
    // byte-order mark, dropped).
    const Text gb18030 = gbk_from_utf8(utf8_from_gbk(text_from_cp936(body)));
    if (body.find('\0') == std::string_view::npos && body.substr(0, 4) != "\x84\x31\x95\x33") check(text == gb18030);
  }
  return 0;
}
