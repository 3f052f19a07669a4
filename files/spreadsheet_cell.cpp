#include "files/spreadsheet_cell.h"

namespace vennorick {

std::string spreadsheet_safe_cell(std::string_view cell) {
  if (cell.empty()) return std::string();
  switch (cell.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return "'" + std::string(cell);
    default:
      return std::string(cell);
  }
}

}  // namespace vennorick
