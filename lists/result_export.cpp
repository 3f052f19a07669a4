/*
 * Writes the result list in one of three formats, chosen by result_file_format from the file
 * name's ending. Plain text holds keywords converted by cp936_from_text, one per "\r\n" line. CSV
 * is UTF-8 with a byte-order mark. XLSX is a workbook. Text and CSV are streamed through
 * BufferedWrites into an AtomicFileWriter. The workbook is first built by XlsxTable inside a
 * ScratchFolder, then copied through the atomic writer, so in each format an earlier file is
 * replaced only by a complete one. Failures are described through the optional error string.
 */
#include "lists/result_export.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "files/atomic_file_writer.h"
#include "files/spreadsheet_cell.h"
#include "files/xlsx_table.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

// The list's columns that the tables hold, in order: the hidden "重复"
// column (always empty) is left out.
constexpr int table_columns[] = {0, 1, 2, 3, 5};
// The amount BufferedWrites gathers before one sink write, and the piece size of the workbook
// copy.
constexpr std::size_t buffer_bytes = 1 << 16;

// Only text is lower-cased, so suffix must be given in lower case; "A.XLSX" then matches ".xlsx".
bool ends_with_case_blind(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(
      suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
      [](char suffix_char, char c) { return std::tolower(static_cast<unsigned char>(c)) == suffix_char; });
}

// A row past the end of a shorter column gives an empty text, so columns of unequal length yield
// blank cells.
const Text& at(const std::vector<Text>& column, std::size_t row) {
  static const Text none;
  return row < column.size() ? column[row] : none;
}

void fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
}

// Writes what it is given to the writer in large pieces.
class BufferedWrites {
 public:
  explicit BufferedWrites(ByteSink& out) : out_(out) { buffer_.reserve(buffer_bytes); }
  // The buffer is written only once it reaches buffer_bytes, and then whole, in one sink write.
  // After a failed write, ok_ stays false, so every later flush returns false.
  bool add(std::string_view bytes) {
    buffer_.append(bytes);
    return buffer_.size() < buffer_bytes || flush();
  }
  bool flush() {
    if (buffer_.empty()) return ok_;
    ok_ = ok_ && out_.write(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  ByteSink& out_;
  std::string buffer_;
  bool ok_ = true;
};

// A failed write skips the commit and leaves the temporary to the writer's destructor; the error
// is the writer's own text when it has one.
bool commit(AtomicFileWriter& out, bool written, std::string* error) {
  if (written && out.commit()) return true;
  fail(error, out.error().empty() ? "the file could not be written" : out.error());
  return false;
}

// A private folder for the workbook and libxlsxwriter's own temporary files,
// removed with everything in it when it goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& parent) {
    std::error_code ignored;
    // A failed temp_directory_path leaves base empty, and /tmp is used instead.
    std::string base = parent.empty() ? std::filesystem::temp_directory_path(ignored).string() : parent;
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/vennorick-export-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder; on failure path_ stays empty,
    // which the caller checks.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

ResultFileFormat result_file_format(std::string_view path) {
  if (ends_with_case_blind(path, ".csv")) return ResultFileFormat::csv;
  if (ends_with_case_blind(path, ".xlsx")) return ResultFileFormat::xlsx;
  return ResultFileFormat::text;
}

Text export_file_text(const std::vector<Text>& keywords) {
  std::size_t size = 0;
  // Each keyword plus two bytes for "\r\n", so the text is allocated once.
  for (const Text& keyword : keywords) size += keyword.size() + 2;
  Text text;
  text.reserve(size);
  for (const Text& keyword : keywords) text.append(keyword).append("\r\n");
  return cp936_from_text(text);
}

std::vector<std::string> result_table_header() {
  const ListLayout& list = list_layout(ListId::超级列表框_长尾关键字);
  std::vector<std::string> header;
  for (int column : table_columns) header.emplace_back(list.columns[static_cast<std::size_t>(column)].title);
  return header;
}

bool write_result_csv(const ResultTable& table, ByteSink& out) {
  BufferedWrites writes(out);
  // The byte-order mark marks the fields as UTF-8 for spreadsheet programs; titles are used as
  // they are, while row cells are converted from GBK.
  std::string line = "\xEF\xBB\xBF";
  bool first = true;
  for (const std::string& title : result_table_header()) {
    if (!first) line += ',';
    first = false;
    line += csv_field(spreadsheet_safe_cell(title));
  }
  line += "\r\n";
  if (!writes.add(line)) return false;
  const std::vector<Text>* columns[] = {&table.numbers, &table.keywords, &table.sources, &table.seeds, &table.levels};
  for (std::size_t row = 0; row < table.size(); ++row) {
    line.clear();
    for (std::size_t c = 0; c < std::size(columns); ++c) {
      if (c > 0) line += ',';
      line += csv_field(spreadsheet_safe_cell(utf8_from_gbk(at(*columns[c], row))));
    }
    line += "\r\n";
    if (!writes.add(line)) return false;
  }
  return writes.flush();
}

bool write_result_text_file(const std::vector<Text>& keywords, const Text& path, std::string* error) {
  AtomicFileWriter out(path);
  BufferedWrites writes(out);
  bool written = out.is_open();
  // The loop stops at the first failed write; written then stays false and no commit happens.
  for (std::size_t i = 0; written && i < keywords.size(); ++i)
    written = writes.add(cp936_from_text(keywords[i])) && writes.add("\r\n");
  written = written && writes.flush();
  return commit(out, written, error);
}

bool write_result_csv_file(const ResultTable& table, const Text& path, std::string* error) {
  AtomicFileWriter out(path);
  const bool written = out.is_open() && write_result_csv(table, out);
  return commit(out, written, error);
}

bool write_result_xlsx_file(const ResultTable& table, const Text& path, std::string* error,
                            const std::string& temp_folder) {
  ScratchFolder scratch(temp_folder);
  if (scratch.path().empty()) {
    fail(error, "no temporary folder could be made");
    return false;
  }
  const std::string workbook = scratch.path() + "/results.xlsx";
  {
    // The enclosing block ends the XlsxTable before the copy below reads the workbook file.
    XlsxTable sheet(workbook, result_table_header(), scratch.path());
    const std::vector<Text>* columns[] = {&table.numbers, &table.keywords, &table.sources, &table.seeds, &table.levels};
    std::string cells[std::size(columns)];
    std::vector<std::string_view> views(std::size(columns));
    for (std::size_t row = 0; row < table.size() && sheet.ok(); ++row) {
      // cells owns one row's UTF-8 copies and views point into them; both are reused row after
      // row, and the views stay valid through add_row.
      for (std::size_t c = 0; c < std::size(columns); ++c) {
        cells[c] = utf8_from_gbk(at(*columns[c], row));
        views[c] = cells[c];
      }
      sheet.add_row(views);
    }
    if (!sheet.close()) {
      fail(error, sheet.error());
      return false;
    }
  }
  // Copied into place through the atomic writer, a piece at a time.
  std::ifstream in(workbook, std::ios::binary);
  AtomicFileWriter out(path);
  bool written = in.good() && out.is_open();
  std::string piece(buffer_bytes, '\0');
  while (written) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) written = out.write(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    // A short read at end of file sets failbit, so the last partial piece is written before the
    // loop ends.
    if (!in) break;  // the end, or a read error
  }
  // Success requires the copy to reach end of file without badbit, so a read error never commits a
  // truncated workbook.
  written = written && in.eof() && !in.bad();
  return commit(out, written, error);
}

}  // namespace vennorick
