#pragma once
// XlsxTable: rows of text cells as an XLSX workbook that Excel and WPS open
// directly, written through libxlsxwriter in its constant-memory mode (a
// row goes to a temporary file as it is added, so a million rows cost no
// more memory than ten). Every cell is a text cell, made safe as
// spreadsheet_safe_cell says. A worksheet holds at most 1,048,576 rows; the
// rows beyond go on to a next worksheet with the same header.
//
// The workbook is complete only after close(); it is written at `path`.
// One thread uses an object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

namespace vennorick {

class XlsxTable {
 public:
  // header and cells are UTF-8. temp_folder holds libxlsxwriter's own
  // temporary files (empty: the system's).
  XlsxTable(const std::string& path, std::vector<std::string> header, const std::string& temp_folder = {});
  ~XlsxTable();
  XlsxTable(const XlsxTable&) = delete;
  XlsxTable& operator=(const XlsxTable&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  bool add_row(const std::vector<std::string_view>& cells);
  // Writes the workbook. False with error() set when it could not be.
  bool close();

  // Rows a worksheet takes below its header.
  static constexpr std::uint32_t rows_per_sheet = 1048575;

 private:
  bool start_sheet();

  std::vector<std::string> header_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  std::uint32_t row_ = 0;  // next row of the sheet
  int sheets_ = 0;
  std::string temp_folder_;
  std::string error_;
};

}  // namespace vennorick
