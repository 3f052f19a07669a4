/*
 * Writes rows of strings to an xlsx workbook through libxlsxwriter, each sheet opening with the
 * header row. The constructor makes the workbook and its first sheet; add_row passes each cell
 * through spreadsheet_safe_cell and moves to a new sheet when one is full; close writes the file,
 * keeping an earlier error_ over its own.
 */
#include "files/xlsx_table.h"

#include <xlsxwriter.h>

#include "files/spreadsheet_cell.h"

namespace vennorick {

XlsxTable::XlsxTable(const std::string& path, std::vector<std::string> header, const std::string& temp_folder)
    : header_(std::move(header)), temp_folder_(temp_folder) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // Points into the member copy, so it stays valid while the workbook lives; empty leaves the
  // folder to the library.
  options.tmpdir = temp_folder_.empty() ? nullptr : temp_folder_.data();
  options.use_zip64 = LXW_TRUE;
  workbook_ = workbook_new_opt(path.c_str(), &options);
  if (!workbook_) {
    error_ = "the workbook could not be made";
    return;
  }
  start_sheet();
}

XlsxTable::~XlsxTable() {
  // A table dropped without close() leaves no file behind.
  if (workbook_) lxw_workbook_free(workbook_);
}

bool XlsxTable::start_sheet() {
  const std::string name = "Sheet" + std::to_string(++sheets_);
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  row_ = 0;
  if (!sheet_) {
    error_ = "a worksheet could not be added";
    return false;
  }
  std::vector<std::string_view> cells(header_.begin(), header_.end());
  return add_row(cells);
}

bool XlsxTable::add_row(const std::vector<std::string_view>& cells) {
  if (!ok()) return false;
  // The header takes row 0, so a sheet fills with the header plus rows_per_sheet rows before
  // start_sheet resets row_ to 0.
  if (row_ > rows_per_sheet && !start_sheet()) return false;
  for (std::size_t column = 0; column < cells.size(); ++column) {
    const std::string text = spreadsheet_safe_cell(cells[column]);
    const lxw_error result =
        worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(column), text.c_str(), nullptr);
    if (result != LXW_NO_ERROR) {
      error_ = lxw_strerror(result);
      return false;
    }
  }
  ++row_;
  return true;
}

bool XlsxTable::close() {
  if (!workbook_) return false;
  const lxw_error result = workbook_close(workbook_);  // frees the workbook
  workbook_ = nullptr;
  if (result != LXW_NO_ERROR && ok()) error_ = lxw_strerror(result);
  return ok();
}

}  // namespace vennorick
