#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text_codec.h"

namespace vennorick::cli {
namespace {

TEST(TerminalText, ControlCharactersAreShownEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "手机 壳", "手机 壳"},
      {"window title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"clear screen", "a\x1b[2J\x1b[Hb", "a\\x1b[2J\\x1b[Hb"},
      {"clipboard", "\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\"},
      {"line breaks and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"first and last control, delete", std::string("\x00\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
      {"backslash and printable ASCII stay", "\\x1b ~ ", "\\x1b ~ "},
      // GBK characters whose second byte is ASCII (0x40, 0x5C, 0x7E) and
      // UTF-8 are not touched.
      {"GBK", gbk("丂乗亊"), gbk("丂乗亊")},
      {"UTF-8", "连衣裙\xc2\xa0", "连衣裙\xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminal_safe_text(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vennorick::cli
