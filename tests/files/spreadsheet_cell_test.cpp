#include "files/spreadsheet_cell.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text_codec.h"

namespace vennorick {
namespace {

// A cell a spreadsheet would read as a formula (or that a tab or a carriage
// return in front would turn into one) gets a quote in front; nothing else
// changes.
TEST(SpreadsheetCell, FormulaStartsAreQuotedAndEverythingElseKept) {
  struct Case {
    std::string cell;
    std::string expected;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://evil\",\"x\")", "'=HYPERLINK(\"http://evil\",\"x\")"},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {"=", "'="},
      {"", ""},
      {"手机壳", "手机壳"},
      {"a=b", "a=b"},
      {" =1", " =1"},
      {"'quoted", "'quoted"},
      {"12", "12"},
      {gbk("连衣裙-夏"), gbk("连衣裙-夏")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(spreadsheet_safe_cell(c.cell), c.expected);
  }
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},       {"", ""},
      {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\r\nb", "\"a\r\nb\""}, {"a\nb", "\"a\nb\""},
      {"手机 壳", "手机 壳"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vennorick
