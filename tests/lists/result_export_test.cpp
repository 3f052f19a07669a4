// The result list's export files: the format a name asks for, CSV (byte-order
// mark, header, RFC 4180 quoting, formula-like cells as text, UTF-8), XLSX
// read back from its zip, atomic replacement, and the export command's
// dialog filter and choice by extension.

#include "lists/result_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lists/result_list_commands.h"
#include "tests/lists/recording_window.h"
#include "tests/lists/scratch_files.h"
#include "tests/support/zip_member.h"
#include "text/text_codec.h"

namespace vennorick {
namespace {

using namespace std::chrono_literals;
using test::unzipped;
// The long-tail keyword result list, the one the export reads.
constexpr ListId results = ListId::超级列表框_长尾关键字;
// UTF-8 byte-order mark that every CSV file must start with.
constexpr const char* bom = "\xEF\xBB\xBF";
// The five column titles in order, ended by CRLF like each row.
constexpr const char* header = "序号,长尾关键字,来源,关键字,层级\r\n";

// Rows are keyword, source, seed, level. Numbers 1, 2, … follow row order. The three text columns
// pass through gbk() while level is kept as given, so the UTF-8 expected in the CSV shows the
// writer converting back.
ResultTable table_of(const std::vector<std::vector<const char*>>& rows) {
  ResultTable table;
  int number = 0;
  for (const auto& row : rows) {
    table.numbers.push_back(std::to_string(++number));
    table.keywords.push_back(gbk(row[0]));
    table.sources.push_back(gbk(row[1]));
    table.seeds.push_back(gbk(row[2]));
    table.levels.push_back(row[3]);
  }
  return table;
}

std::string csv_of(const ResultTable& table) {
  StringSink sink;
  EXPECT_TRUE(write_result_csv(table, sink));
  return sink.data;
}

TEST(ResultFileFormat, FollowsTheExtension) {
  struct Case {
    const char* name;
    ResultFileFormat format;
  };
  // Only the last extension counts, and its case is ignored: b.csv.txt is text, b.CSV is csv. A
  // name of .xls, one with no dot, or one that is just "csv" falls back to text.
  const Case cases[] = {
      {"/a/长尾关键字.txt", ResultFileFormat::text},
      {"/a/b.csv", ResultFileFormat::csv},
      {"/a/b.CSV", ResultFileFormat::csv},
      {"/a/b.xlsx", ResultFileFormat::xlsx},
      {"/a/b.XlSx", ResultFileFormat::xlsx},
      {"/a/b", ResultFileFormat::text},
      {"/a/b.csv.txt", ResultFileFormat::text},
      {"/a/b.xls", ResultFileFormat::text},
      {"csv", ResultFileFormat::text},
  };
  for (const Case& c : cases) EXPECT_EQ(result_file_format(c.name), c.format) << c.name;
}

TEST(ResultExport, TheTextFilterComesFirst) {
  // The text filter must open the string so the dialog offers .txt first; csv sits inside and xlsx
  // ends it.
  EXPECT_EQ(std::string(result_export_filter).substr(0, 30), "文本文件（*.txt）|*.txt|");
  EXPECT_NE(std::string(result_export_filter).find("|*.csv|"), std::string::npos);
  EXPECT_TRUE(std::string(result_export_filter).ends_with("|*.xlsx"));
}

TEST(ResultCsv, BomHeaderRowsInUtf8WithCrlf) {
  const ResultTable table =
      table_of({{"手机壳 苹果", "百度", "手机壳", "1"}, {"手机壳 华为 价格", "苏宁易购", "手机壳 华为", "2"}});
  EXPECT_EQ(csv_of(table), std::string(bom) + header +
                               "1,手机壳 苹果,百度,手机壳,1\r\n"
                               "2,手机壳 华为 价格,苏宁易购,手机壳 华为,2\r\n");
}

TEST(ResultCsv, QuotesAndFormulaLikeCells) {
  const ResultTable table = table_of({
      {"=HYPERLINK(\"http://x\",\"点我\")", "百度", "s", "1"},
      {"+1", "百度", "-seed", "1"},
      {"@SUM(A1)", "a,b", "s", "1"},
      {"\tx", "百度", "s", "1"},
      {"a \"quoted\" word", "百度", "s", "3"},
  });
  // A cell starting with =, +, -, @ or a tab gains a leading apostrophe so spreadsheets read it as
  // text. Only then is a cell with a comma or quote wrapped in quotes, with inner quotes doubled.
  // The tab row stays unquoted, and -seed shows the seed column is guarded too.
  EXPECT_EQ(csv_of(table), std::string(bom) + header +
                               "1,\"'=HYPERLINK(\"\"http://x\"\",\"\"点我\"\")\",百度,s,1\r\n"
                               "2,'+1,百度,'-seed,1\r\n"
                               "3,'@SUM(A1),\"a,b\",s,1\r\n"
                               "4,'\tx,百度,s,1\r\n"
                               "5,\"a \"\"quoted\"\" word\",百度,s,3\r\n");
}

// With no rows the file is still the mark and the header.
TEST(ResultCsv, AnEmptyTableIsTheHeader) { EXPECT_EQ(csv_of(ResultTable{}), std::string(bom) + header); }

TEST(ResultCsv, ASinkThatFailsIsReported) {
  class Failing : public ByteSink {
   public:
    bool write(std::string_view) override { return false; }
  } failing;
  // One refused write makes the whole CSV write report false.
  EXPECT_FALSE(write_result_csv(table_of({{"a", "b", "c", "1"}}), failing));
}

TEST(ResultFiles, CsvAndTextReplaceAnEarlierFileWhole) {
  test::ScratchDir folder;
  const std::string csv = folder.write("out.csv", "earlier");
  // "earlier" must be gone entirely, and the entries check shows no side file is left in the
  // folder.
  ASSERT_TRUE(write_result_csv_file(table_of({{"a", "百度", "s", "1"}}), csv));
  EXPECT_EQ(test::read_file(csv), std::string(bom) + header + "1,a,百度,s,1\r\n");
  const std::string txt = folder.write("out.txt", "earlier");
  // The text file holds one GBK line per keyword, CRLF-ended, with blanks kept and no mark or
  // header.
  ASSERT_TRUE(write_result_text_file({gbk("长尾"), " b "}, txt));
  EXPECT_EQ(test::read_file(txt), gbk("长尾") + "\r\n b \r\n");
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"out.csv", "out.txt"}));
}

TEST(ResultFiles, AFailedWriteLeavesWhatWasThere) {
  test::ScratchDir folder;
  const std::string directory = folder.file("dir.csv");
  std::filesystem::create_directory(directory);
  std::string error;
  // A directory at the target path makes the write fail with a non-empty error. The directory must
  // survive, and no other file may appear.
  EXPECT_FALSE(write_result_csv_file(table_of({{"a", "b", "c", "1"}}), directory, &error));
  EXPECT_FALSE(error.empty());
  // A missing parent folder fails for xlsx and text as well.
  EXPECT_FALSE(write_result_xlsx_file(table_of({{"a", "b", "c", "1"}}), folder.file("missing/x.xlsx"), &error));
  EXPECT_FALSE(write_result_text_file({"a"}, folder.file("missing/x.txt"), &error));
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  EXPECT_EQ(folder.entries(), std::set<std::string>{"dir.csv"});
}

TEST(ResultFiles, XlsxHoldsEveryCellAsText) {
  test::ScratchDir folder, temp;
  const std::string path = folder.write("结果.xlsx", "earlier");
  const ResultTable table =
      table_of({{"=1+2", "百度", "表", "1"}, {"表格 <模板> & 下载", "苏宁易购", "@SUM(A1)", "2"}});
  std::string error;
  // The path goes in GBK form while the file sits under its UTF-8 name. temp.path() is where the
  // workbook is assembled and must be empty afterwards.
  ASSERT_TRUE(write_result_xlsx_file(table, gbk(path), &error, temp.path())) << error;
  // A zip archive begins with the bytes "PK".
  EXPECT_EQ(test::read_file(path).substr(0, 2), "PK");
  const std::string sheet = unzipped(path, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  // Every cell, header included, must appear as inline text: formula-like values carry the
  // apostrophe, and <, > and & are escaped.
  for (const char* cell : {"<t>序号</t>", "<t>长尾关键字</t>", "<t>来源</t>", "<t>关键字</t>", "<t>层级</t>",
                           "<t>'=1+2</t>", "<t>百度</t>", "<t>表</t>", "<t>表格 &lt;模板&gt; &amp; 下载</t>",
                           "<t>苏宁易购</t>", "<t>'@SUM(A1)</t>", "<t>2</t>"}) {
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  }
  EXPECT_EQ(sheet.find("<f>"), std::string::npos) << "no cell is a formula";
  EXPECT_TRUE(temp.entries().empty()) << "the workbook's own folder is gone";
  EXPECT_EQ(folder.entries(), std::set<std::string>{"结果.xlsx"});
}

class ResultExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row columns are keyword, source, seed. The "=cmd" row lets the tests check which formats
    // guard formula-like keywords.
    window.list_append_numbered(results, {gbk("手机壳 苹果"), gbk("百度"), gbk("手机壳")}, false);
    window.list_append_numbered(results, {"=cmd", gbk("搜狗"), gbk("手机壳")}, false);
  }
  void export_to(const std::string& path) {
    // Scripts the dialog's answer before the command runs; wait_idle then waits up to 10 s for the
    // export to finish.
    window.script_file_dialog(path);
    commands.export_keywords();
    ASSERT_TRUE(commands.wait_idle(10s));
  }

  test::ScratchDir folder;
  test::RecordingWindow window;
  ResultListCommands commands{window};
};

TEST_F(ResultExportCommand, OffersTheTextFileFirstThenTheTables) {
  export_to(folder.file("a.txt"));
  EXPECT_EQ(window.dialog_filters(), std::vector<std::string>{std::string(result_export_filter)});
  EXPECT_EQ(window.names_at_show(), std::vector<Text>{gbk("长尾关键字.txt")});
  // The text export writes =cmd as it is; only the table formats add the apostrophe.
  EXPECT_EQ(test::read_file(folder.file("a.txt")), gbk("手机壳 苹果") + "\r\n=cmd\r\n");
}

TEST_F(ResultExportCommand, TheChosenExtensionPicksTheFormat) {
  export_to(folder.file("a.csv"));
  const std::string csv = test::read_file(folder.file("a.csv"));
  EXPECT_EQ(csv.substr(0, std::string(bom).size() + std::string(header).size()), std::string(bom) + header);
  EXPECT_NE(csv.find("1,手机壳 苹果,百度,手机壳,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("2,'=cmd,搜狗,手机壳,"), std::string::npos) << csv;
  export_to(folder.file("a.xlsx"));
  const std::string sheet = unzipped(folder.file("a.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<t>'=cmd</t>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<t>手机壳 苹果</t>"), std::string::npos) << sheet;
  // Each of the two exports gives its own success tip.
  EXPECT_EQ(window.tips(), (std::vector<Text>{gbk("保存成功！"), gbk("保存成功！")}));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"a.csv", "a.xlsx"}));
}

}  // namespace
}  // namespace vennorick
