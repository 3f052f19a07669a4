#pragma once
// The result list's export files. The text file is what the program has
// always written (keywords only, GBK, CRLF; export_file_text). The tables
// hold every column the list shows, the level included: as CSV (UTF-8 with
// a byte-order mark, so that Excel and WPS read the Chinese right, CRLF
// rows, RFC 4180 quoting) or as an XLSX workbook (files/xlsx_table.h).
// Table cells a spreadsheet would run as a formula are written as text
// (files/spreadsheet_cell.h). Every file is written through an
// AtomicFileWriter: a failed export leaves an earlier file as it was.
//
// Plain functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "files/byte_sink.h"
#include "text/text.h"

namespace vennorick {

enum class ResultFileFormat { text, csv, xlsx };

// The save dialog's filter ("description|pattern|..."): the text file first,
// as before, then the two tables. The dialog's default extension follows the
// filter chosen.
inline constexpr std::string_view result_export_filter =
    "文本文件（*.txt）|*.txt|CSV 文件（*.csv）|*.csv|Excel 工作簿（*.xlsx）|*.xlsx";

// The text file's content: every keyword followed by "\r\n".
Text export_file_text(const std::vector<Text>& keywords);

// The format a chosen file name asks for: by its extension (.csv, .xlsx, in
// any case); any other name is the text file.
ResultFileFormat result_file_format(std::string_view path);

// The result list's columns, row by row, as the list holds them (GBK).
struct ResultTable {
  std::vector<Text> numbers;
  std::vector<Text> keywords;
  std::vector<Text> sources;
  std::vector<Text> seeds;
  std::vector<Text> levels;

  std::size_t size() const { return keywords.size(); }
};

// The tables' header: the list's column titles (序号, 长尾关键字, 来源,
// 关键字, 层级), UTF-8.
std::vector<std::string> result_table_header();

// The whole CSV file: byte-order mark, header, one row per list row, each
// line ending in CRLF; cells converted to UTF-8 and made spreadsheet-safe.
// False when the sink refused a write.
bool write_result_csv(const ResultTable& table, ByteSink& out);

// The files, written atomically at path (GBK). False when the file could
// not be written; *error (when given) says why, as the system words it.
bool write_result_text_file(const std::vector<Text>& keywords, const Text& path, std::string* error = nullptr);
bool write_result_csv_file(const ResultTable& table, const Text& path, std::string* error = nullptr);
// The workbook is made in a private temporary folder (temp_folder, or the
// system's when empty) and then copied into place.
bool write_result_xlsx_file(const ResultTable& table, const Text& path, std::string* error = nullptr,
                            const std::string& temp_folder = {});

}  // namespace vennorick
