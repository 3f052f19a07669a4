#include "cli/result_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/byte_sink.h"
#include "text/text_codec.h"

namespace vennorick::cli {
namespace {

struct RowCase {
  const char* what;
  std::vector<Text> cells;  // number, keyword, source, seed (GBK)
  OutputFormat format;
  bool terminal;
  std::string line;  // as written, UTF-8 output
};

// csv cells that would be formulas are quoted for spreadsheets; txt stays
// raw; a terminal sees control characters escaped, a file sees the bytes.
TEST(ResultWriter, RowsAreSafeWhereTheyAreShown) {
  const RowCase cases[] = {
      {"formula keyword in csv",
       {"1", "=HYPERLINK(\"http://evil\")", gbk("百度"), "-seed"},
       OutputFormat::csv,
       false,
       "1,\"'=HYPERLINK(\"\"http://evil\"\")\",百度,'-seed\r\n"},
      {"every start in csv", {"2", "+a", "@b", "\tc"}, OutputFormat::csv, false, "2,'+a,'@b,'\tc\r\n"},
      {"plain csv unchanged", {"3", gbk("手机壳"), "s", "a,b"}, OutputFormat::csv, false, "3,手机壳,s,\"a,b\"\r\n"},
      {"formula keyword in txt stays raw", {"4", "=1+1", "s", "seed"}, OutputFormat::txt, false, "=1+1\r\n"},
      {"escape in txt to a file", {"5", "a\x1b]0;t\x07", "s", "seed"}, OutputFormat::txt, false, "a\x1b]0;t\x07\r\n"},
      {"escape in txt to a terminal",
       {"6", "a\x1b]0;t\x07", "s", "seed"},
       OutputFormat::txt,
       true,
       "a\\x1b]0;t\\x07\r\n"},
      {"escape in csv to a terminal", {"7", "k", "s", "\x1b[2J"}, OutputFormat::csv, true, "7,k,s,\\x1b[2J\r\n"},
      {"plain row to a terminal", {"8", gbk("连衣裙"), "s", "seed"}, OutputFormat::txt, true, "连衣裙\r\n"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    StringSink sink;
    ResultWriter writer(sink, c.format, OutputEncoding::utf8);
    writer.set_terminal(c.terminal);
    ASSERT_TRUE(writer.write_row(c.cells));
    EXPECT_EQ(sink.data, c.line);
  }
}

}  // namespace
}  // namespace vennorick::cli
